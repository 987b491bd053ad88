/*
 * Puts the failing index and the length into the message and keeps both as numbers.
 */
#include "core/ByteArray.h"

#include <string>

DynArrayOutOfRange::DynArrayOutOfRange(qsizetype index, qsizetype length)
    : std::out_of_range("Dynamic array index out of range: index " + std::to_string(index) +
                        ", length " + std::to_string(length)),
      index_(index),
      length_(length) {}
