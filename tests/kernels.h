#pragma once
// The suites that run once per kernel forced: AVX-512BW, AVX2, SSE2 and plain C++. A kernel this processor
// or build lacks is skipped rather than run as the one it falls back to.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "search/kernel.h"

namespace search {
inline void PrintTo(Kernel kernel, std::ostream* out)
{
    switch (kernel) {
    case Kernel::Avx512: *out << "Avx512"; break;
    case Kernel::Avx2: *out << "Avx2"; break;
    case Kernel::Sse2: *out << "Sse2"; break;
    case Kernel::Scalar: *out << "Plain"; break;
    case Kernel::Best: *out << "Best"; break;
    }
}
}  // namespace search

inline const auto kEveryKernel = testing::Values(search::Kernel::Avx512, search::Kernel::Avx2,
                                                 search::Kernel::Sse2, search::Kernel::Scalar);

inline std::string KernelName(const testing::TestParamInfo<search::Kernel>& info)
{
    return testing::PrintToString(info.param);
}

// Fixtures of such suites derive from this; GetParam() is the kernel.
template <class Base = testing::Test>
class PerKernel : public Base, public testing::WithParamInterface<search::Kernel> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (search::Resolve(GetParam()) != GetParam())
            GTEST_SKIP() << "this processor or build lacks the kernel";
    }
};
