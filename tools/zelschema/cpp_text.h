// C++ source text for what a declaration file says: names that code can use, and literals that
// read back exactly the value declared.
#pragma once

#include <string>
#include <string_view>

namespace zel::schema {

// A name code can use for text: each byte outside letters, digits and '_' becomes '_', a
// leading digit gets "Key_" before it, and a C++ keyword an '_' after it.
std::string Identifier(std::string_view text);
// Whether text is names joined by "::", each a C++ identifier and no keyword.
bool IsQualifiedName(std::string_view text);
// A string literal holding exactly text (every byte outside printable ASCII as an octal escape).
std::string StringLiteral(std::string_view text);
// A double literal that reads back to the same bits (std::bit_cast for infinities and NaN).
std::string DoubleLiteral(double value);
// A comment's text on one line: control bytes become blanks, and the line never ends in a
// backslash (which would join the next line to the comment).
std::string CommentText(std::string_view text);

}  // namespace zel::schema
