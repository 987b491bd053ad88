#pragma once
// The README's code blocks, found by their first line, so that tests run
// exactly what the README tells users to write.

#include "Broker.h"

#include <sstream>
#include <string>
#include <vector>

#ifndef LUMIVESTA_README
#error "LUMIVESTA_README must name the README"
#endif

namespace readme {

// The indented code block whose first line is `firstLine` (indentation left
// out), without its indentation and without trailing blank lines; throws when
// the README has no such block.
inline std::string block(const std::string& firstLine) {
    std::istringstream text(broker::readFile(LUMIVESTA_README));
    std::string line, found;
    bool inside = false;
    while (std::getline(text, line)) {
        if (!inside) {
            inside = line == "    " + firstLine;
        } else if (!line.empty() && line.rfind("    ", 0) != 0) {
            break;
        }
        if (inside) found += (line.empty() ? "" : line.substr(4)) + "\n";
    }
    if (found.empty()) throw lab::LabError("README.md has no code block starting \"" + firstLine + "\"");
    while (found.size() >= 2 && found.substr(found.size() - 2) == "\n\n") found.pop_back();
    return found;
}

// The values of the lines "KEYWORD VALUE" of a configuration block, in order.
inline std::vector<std::string> values(const std::string& block, const std::string& keyword) {
    std::istringstream lines(block);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(keyword + " ", 0) == 0) found.push_back(line.substr(keyword.size() + 1));
    return found;
}

}  // namespace readme
