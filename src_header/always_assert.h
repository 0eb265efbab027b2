// A check on programming errors that stays on in every build type (NDEBUG or not): a failed
// check prints the expression it tested and aborts the program.
#ifndef ZQ_ALWAYS_ASSERT_H
#define ZQ_ALWAYS_ASSERT_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ZqAssertFailed(const char* pszExpr, const char* pszFile, int nLine,
                                        const char* pszFunction)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", pszFile, nLine, pszFunction,
                 pszExpr);
    std::fflush(stderr);
    std::abort();
}

#define ZQ_ALWAYS_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ZqAssertFailed(#expr, __FILE__, __LINE__, __func__))

#endif  // ZQ_ALWAYS_ASSERT_H
