#pragma once
// Scans that take the file as mostly outside the page cache, whatever the cache holds, so that
// they time several streams against one at their start; what they go on with is chosen here.
#include <memory>

#include "search/options.h"

enum class ColdChoice {
    Several,         // several streams take the rest
    One,             // one stream reads to the end
    OneThenSeveral,  // one stream for one more stretch, then several
};

inline search::ScanOptions TakenAsCold(search::ScanOptions options, ColdChoice choice)
{
    options.coldForTesting = true;
    options.chooseStreams = [choice, asked = std::make_shared<int>(0)](double, double) {
        ++*asked;
        return choice == ColdChoice::Several ||
               (choice == ColdChoice::OneThenSeveral && *asked > 1);
    };
    return options;
}
