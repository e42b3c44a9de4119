#pragma once

// A count with its noun in the interface's language. Russian takes one of three forms by the
// number's last digits (1 блок, 2 блока, 5 блоков, 11 блоков, 21 блок, 22 блока), English one of
// two (1 step, 2 steps); a count written with the noun's plural only reads wrong for most numbers.

#include <QString>

namespace editor {

struct CountForms {
    QString russianOne;  // 1, 21, 101 ...
    QString russianFew;  // 2 to 4, 22 to 24 ...
    QString russianMany; // 0, 5 to 20, 25 to 30 ...
    QString englishOne;
    QString englishMany;
};

// "5 блоков" or "5 steps": the count in plain decimal, a space and its form.
QString countText(qint64 count, const CountForms& forms, bool english);

} // namespace editor
