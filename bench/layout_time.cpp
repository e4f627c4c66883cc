// Times one layout proposal on FILE, as View > Propose a layout… and kelvad-inspect layout run
// it: the sampled reads through the input stream and the judging of the columns.
// usage: layout_time FILE
// Prints one line: seconds, lines sampled, and the proposed fields as POSITION+LENGTH.
#include <chrono>
#include <cstdio>

#include "document/input_stream.h"
#include "index/layout_proposal.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_time FILE\n");
        return 2;
    }
    document::InputStream input;
    if (!input.Open(argv[1])) {
        std::fprintf(stderr, "layout_time: cannot open %s\n", argv[1]);
        return 3;
    }
    const auto start = std::chrono::steady_clock::now();
    const indexing::Proposal proposal = indexing::ProposeLayout(input);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %lld", took.count(), static_cast<long long>(proposal.linesSampled));
    for (const indexing::ProposedField& field : proposal.fields)
        std::printf(" %d+%d", field.position, field.length);
    std::printf("\n");
    return proposal.readFailed ? 3 : 0;
}
