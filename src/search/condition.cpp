/*
 * Compares one line with the search text, by slice or by occurrence, and screens the texts that
 * would give the slice's position and length.
 */
#include "search/condition.h"

#include <algorithm>

#include "base/bytes.h"

namespace search {

bool Matches(const Condition& condition, std::string_view line, std::string_view text)
{
    if (condition.positional)
        return base::Substring(line, condition.position, condition.length) == text;
    return base::Find(line, text) > 0;
}

bool TakesPosition(std::string_view positionText, std::string_view lengthText)
{
    if (positionText.empty() || lengthText.empty())
        return false;
    // Size is tested before content, so position "12x45" passes here unchecked, while "12x4"
    // reaches the digit test and fails.
    if (positionText.size() > 4 || lengthText.size() > 2)
        return true;  // left to the integer conversion
    auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), base::IsDigit);
    };
    return digits(positionText) && digits(lengthText);
}

}  // namespace search
