#pragma once
// JSON written straight into bytes, in exactly the layout QJsonDocument's
// indented form uses (four spaces a level, members in key order), for lists
// too long to build as QJsonObjects first.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// `text` as a JSON string with its quotes, escaped as QJsonDocument escapes it
// (a lone surrogate as \udxxx).
void appendJsonString(QByteArray& out, const QString& text);
// `value` as the value of a member (or an element) written at `indent`
// levels.
void appendJsonValue(QByteArray& out, const QJsonValue& value, int indent);
