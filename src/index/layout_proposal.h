#pragma once
// Where the fields of a fixed-width file seem to start, judged as a person looking at the columns
// would: the kind of character each byte position holds (digits, letters, kanji, kana, blanks…),
// positions that never change against ones that do, and padding before numbers and after text.
// Read-only: a few thousand lines sampled across the whole file, so the time does not grow with
// its size.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/input_stream.h"

namespace indexing {

// Lines the proposal looks at, at most.
inline constexpr std::size_t kProposalLines = 20000;

struct ProposedField {
    std::int32_t position = 0;  // 1-based, the first byte of a character in every sampled line
    std::int32_t length = 0;
    std::string kind;  // what it holds, in Japanese (UTF-8): 数字, 英字, 漢字, かな…
    std::string
        reason;  // why it starts here, in Japanese (UTF-8): 「数字 → 漢字」, 「固定 → 可変」
};

struct Proposal {
    std::vector<ProposedField> fields;  // in byte order, blank fillers between them left out
    std::int64_t linesSampled = 0;
    // When `fields` is empty: why there is nothing to propose, in Japanese (UTF-8) and in
    // English.
    std::string why, whyEnglish;
    bool readFailed = false;  // a read of the input failed; `why` says so
};

// The lines are taken as the line reader keeps them: without the CR before the LF, cut at
// kLineLimit bytes and at their first NUL. Never more than `maxFields` fields; the weakest
// starts give way first.
Proposal ProposeLayout(const std::vector<std::string_view>& lines, std::size_t maxFields = 12);
// Samples up to kProposalLines lines spread over the file `input` holds, each taken from an LF
// on, with ReadAt only: the stream's own position is left alone.
Proposal ProposeLayout(const document::InputStream& input, std::size_t maxFields = 12);

}  // namespace indexing
