#pragma once

#include <locale>
#include <string>

namespace varnel::test
{
    /** Numbers as many languages write them: a decimal comma and a point between thousands
        (1.512,8). Built from a facet, so no system locale needs to be installed. */
    struct CommaDecimals final : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    /** For its lifetime, the process's global C++ locale writes numbers with CommaDecimals, as
        after a host's std::locale::global (std::locale ("")) for such a user; every stream made
        from then on takes it, in this binary and in every module it has loaded. The locale
        before it comes back afterwards. */
    class ScopedCommaLocale
    {
    public:
        ScopedCommaLocale()
            : previous (std::locale::global (std::locale (std::locale::classic(), new CommaDecimals)))
        {
        }

        ~ScopedCommaLocale() { std::locale::global (previous); }

        ScopedCommaLocale (const ScopedCommaLocale&) = delete;
        ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;

    private:
        std::locale previous;
    };
} // namespace varnel::test
