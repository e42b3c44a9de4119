/*
 * Chooses a count's noun form: Russian by the last two digits of the count's magnitude, English by
 * whether the magnitude is 1.
 */
#include "editor/count_words.h"

namespace editor {

namespace {

const QString& russianForm(qint64 count, const CountForms& forms)
{
    // 111 leaves 11, which takes the many form; 121 leaves 21, whose last digit 1 takes the one
    // form.
    const qint64 last = (count < 0 ? -count : count) % 100;
    if (last >= 11 && last <= 14)
        return forms.russianMany;
    switch (last % 10) {
    case 1: return forms.russianOne;
    case 2:
    case 3:
    case 4: return forms.russianFew;
    default: return forms.russianMany;
    }
}

} // namespace

QString countText(qint64 count, const CountForms& forms, bool english)
{
    const qint64 magnitude = count < 0 ? -count : count;
    const QString& form = english ? (magnitude == 1 ? forms.englishOne : forms.englishMany) : russianForm(count, forms);
    return QString::number(count) + QLatin1Char(' ') + form;
}

} // namespace editor
