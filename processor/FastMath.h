#pragma once

// Fast replacements for the libm functions on the engine's per-sample paths, and a two-lane
// double vector (SSE2, which every x86-64 processor has, with a plain fallback elsewhere) so
// that two channels, or two samples, go through one instruction stream.
//
// Accuracy over the ranges the engine uses (checked against libm by the engine tests):
//   tanh     absolute error below 1.1e-9 everywhere: a rational minimax fit on |x| <= 12,
//            and the fit's value at +-12 beyond (1 - tanh (12) is 7.6e-11); below 4e-9 in
//            the affine forms of the AVX-512 build, which divide by a refined reciprocal
//            estimate
//   tan      relative error below 2e-16 on |b| <= pi / 4 (rational minimax fit); used for
//            tan (a) and g / (1 + g) up to 0.49 pi through b = a - pi / 4, where the
//            relative error stays below 1e-15 + 3e-16 / a (1e-12 at 20 Hz and 192 kHz)
//   exp2     relative error below 1e-15 for |x| <= 0.02 (Taylor series; the drift only)

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    #define VARNEL_HAS_SSE2 1
#else
    #define VARNEL_HAS_SSE2 0
#endif

#if VARNEL_HAS_SSE2 && defined(__FMA__)
    #include <immintrin.h>
    #define VARNEL_HAS_FMA 1
#else
    #define VARNEL_HAS_FMA 0
#endif

// These helpers are compiled more than once, with different instruction sets (see
// LadderKernel.h). Each instruction set gets its own inline namespace, so the copies have
// different names and the linker can never hand code built for a newer processor to a
// caller that must run on any x86-64.
#if VARNEL_HAS_FMA && defined(__AVX512F__) && defined(__AVX512VL__)
    #define VARNEL_HAS_AVX512 1
#else
    #define VARNEL_HAS_AVX512 0
#endif

#if VARNEL_HAS_AVX512 && defined(__AVX2__)
    #define VARNEL_ISA_NAMESPACE avx512
#elif VARNEL_HAS_FMA && defined(__AVX2__)
    #define VARNEL_ISA_NAMESPACE avx2fma
#elif VARNEL_HAS_SSE2
    #define VARNEL_ISA_NAMESPACE sse2
#else
    #define VARNEL_ISA_NAMESPACE portable
#endif

namespace varnel::fastmath
{
    inline namespace VARNEL_ISA_NAMESPACE
    {
        constexpr double pi = 3.14159265358979323846;

        //==============================================================================
        /** Two doubles: one per channel of a channel pair, or one per sample of a sample pair. */
        struct Double2
        {
#if VARNEL_HAS_SSE2
            __m128d v;

            Double2() = default;
            Double2 (__m128d x) noexcept
                : v (x)
            {
            }
            explicit Double2 (double x) noexcept
                : v (_mm_set1_pd (x))
            {
            }

            static Double2 broadcast (double x) noexcept { return { _mm_set1_pd (x) }; }
            static Double2 of (double lane0, double lane1) noexcept { return { _mm_set_pd (lane1, lane0) }; }
            static Double2 load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
            void store (double* p) const noexcept { _mm_storeu_pd (p, v); }
            double lane0() const noexcept { return _mm_cvtsd_f64 (v); }
            double lane1() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

            friend Double2 operator+ (Double2 a, Double2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
            friend Double2 operator- (Double2 a, Double2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
            friend Double2 operator* (Double2 a, Double2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
            friend Double2 operator/ (Double2 a, Double2 b) noexcept { return { _mm_div_pd (a.v, b.v) }; }

            /** a * b + c, rounded once where the processor has fused multiply-add. */
            static Double2 mulAdd (Double2 a, Double2 b, Double2 c) noexcept
            {
    #if VARNEL_HAS_FMA
                return { _mm_fmadd_pd (a.v, b.v, c.v) };
    #else
                return { _mm_add_pd (_mm_mul_pd (a.v, b.v), c.v) };
    #endif
            }

            /** b when a is not a number, otherwise the smaller of a and b. */
            static Double2 min (Double2 a, Double2 b) noexcept { return { _mm_min_pd (a.v, b.v) }; }

            /** lo when x is below lo (or not a number), otherwise the smaller of x and hi. */
            static Double2 clamp (Double2 x, Double2 lo, Double2 hi) noexcept
            {
                return { _mm_min_pd (_mm_max_pd (x.v, lo.v), hi.v) };
            }

            /** Per lane: ifAbove where x > limit, else otherwise. */
            static Double2 selectAbove (Double2 x, Double2 limit, Double2 ifAbove, Double2 otherwise) noexcept
            {
                const __m128d mask = _mm_cmpgt_pd (x.v, limit.v);
                return { _mm_or_pd (_mm_and_pd (mask, ifAbove.v), _mm_andnot_pd (mask, otherwise.v)) };
            }
#else
            double a, b;

            Double2() = default;
            Double2 (double lane0, double lane1) noexcept
                : a (lane0)
                , b (lane1)
            {
            }
            explicit Double2 (double x) noexcept
                : a (x)
                , b (x)
            {
            }

            static Double2 broadcast (double x) noexcept { return { x, x }; }
            static Double2 of (double lane0, double lane1) noexcept { return { lane0, lane1 }; }
            static Double2 load (const double* p) noexcept { return { p[0], p[1] }; }
            void store (double* p) const noexcept
            {
                p[0] = a;
                p[1] = b;
            }
            double lane0() const noexcept { return a; }
            double lane1() const noexcept { return b; }

            friend Double2 operator+ (Double2 x, Double2 y) noexcept { return { x.a + y.a, x.b + y.b }; }
            friend Double2 operator- (Double2 x, Double2 y) noexcept { return { x.a - y.a, x.b - y.b }; }
            friend Double2 operator* (Double2 x, Double2 y) noexcept { return { x.a * y.a, x.b * y.b }; }
            friend Double2 operator/ (Double2 x, Double2 y) noexcept { return { x.a / y.a, x.b / y.b }; }

            static Double2 min (Double2 x, Double2 y) noexcept
            {
                return { x.a < y.a ? x.a : y.a, x.b < y.b ? x.b : y.b };
            }

            static Double2 mulAdd (Double2 x, Double2 y, Double2 z) noexcept
            {
                return { x.a * y.a + z.a, x.b * y.b + z.b };
            }

            static Double2 clamp (Double2 x, Double2 lo, Double2 hi) noexcept
            {
                auto one = [] (double v, double l, double h)
                { return v > l ? (v < h ? v : h) : l; };
                return { one (x.a, lo.a, hi.a), one (x.b, lo.b, hi.b) };
            }

            static Double2 selectAbove (Double2 x, Double2 limit, Double2 ifAbove, Double2 otherwise) noexcept
            {
                return { x.a > limit.a ? ifAbove.a : otherwise.a, x.b > limit.b ? ifAbove.b : otherwise.b };
            }
#endif

            friend Double2 operator+ (Double2 a, double b) noexcept
            {
                return a + broadcast (b);
            }
            friend Double2 operator- (Double2 a, double b) noexcept { return a - broadcast (b); }
            friend Double2 operator* (Double2 a, double b) noexcept { return a * broadcast (b); }
            friend Double2 operator+ (double a, Double2 b) noexcept { return broadcast (a) + b; }
            friend Double2 operator- (double a, Double2 b) noexcept { return broadcast (a) - b; }
            friend Double2 operator* (double a, Double2 b) noexcept { return broadcast (a) * b; }
        };

        inline double selectAbove (double x, double limit, double ifAbove, double otherwise) noexcept
        {
            return x > limit ? ifAbove : otherwise;
        }

        inline Double2 selectAbove (Double2 x, Double2 limit, Double2 ifAbove, Double2 otherwise) noexcept
        {
            return Double2::selectAbove (x, limit, ifAbove, otherwise);
        }

        //==============================================================================
        // The kernels below take a double or a Double2.

        /** 2^x for small |x| (the drift factor stays within +-0.0134). */
        template <typename T>
        T exp2Small (T x) noexcept
        {
            // The Taylor series to t^6, by Estrin's scheme rather than Horner's: the drift's gains
            // are independent from sample to sample, and the shorter chain lets more of them
            // overlap.
            const T t = x * 0.69314718055994530942;
            const T t2 = t * t;
            const T t4 = t2 * t2;
            return ((1.0 + t) + t2 * (0.5 + t * (1.0 / 6.0))) + t4 * ((1.0 / 24.0 + t * (1.0 / 120.0)) + t2 * (1.0 / 720.0));
        }

        /** tan (b) = bP / Q for |b| <= pi / 4: a rational minimax fit, P and Q of degree 3 in b^2,
            relative error below 1e-16. */
        template <typename T>
        struct TanParts
        {
            T bp, q;
        };

        template <typename T>
        TanParts<T> tanQuarterRange (T b) noexcept
        {
            const T s = b * b;
            const T s2 = s * s;
            const T p = (1.00000000000000001878 + s * -0.12828346628134773932)
                        + s2 * (0.00280591778116904282521 + s * -0.00000748363050892088348504);
            const T q = (1.0 + s * -0.461616799614678242089)
                        + s2 * (0.0233448509859922783514 + s * -0.000208447978167661416212);
            return { b * p, q };
        }

        /** The trapezoidal one-pole gain G = g / (1 + g) with g = tan (a), for 0 < a < pi / 2.
            With b = a - pi / 4, tan (a) = (1 + tan b) / (1 - tan b), so G = (1 + tan b) / 2: one
            division and no pole. For small a the sum cancels: the relative error grows as
            3e-16 / a, 1e-12 at 20 Hz and 192 kHz. */
        template <typename T>
        T onePoleGain (T a) noexcept
        {
            const auto t = tanQuarterRange (a - 0.78539816339744830962);
            return (t.q + t.bp) / (t.q + t.q);
        }

        /** tan (a) for 0 < a <= 0.45 pi, the same way: (1 + tan b) / (1 - tan b). */
        template <typename T>
        T tanBelowPole (T a) noexcept
        {
            const auto t = tanQuarterRange (a - 0.78539816339744830962);
            return (t.q + t.bp) / (t.q - t.bp);
        }

        //==============================================================================
        /** tanh (x) = xc P (s) / Q (s), xc being x clamped to +-12 and s = min (x^2, 144), P and Q
            of degree 5 (a rational minimax fit). Kept apart so that callers can fold what they do
            with the result into the one division, e.g. a + b tanh (x) = (a Q + b xc P) / Q. */
        struct TanhParts
        {
            Double2 xc, p, q;

            Double2 value() const noexcept { return xc * p / q; }

            /** a + b tanh (x), with one reciprocal of Q; the numerator forms while it runs. */
            Double2 affine (Double2 a, Double2 b) const noexcept
            {
#if VARNEL_HAS_AVX512
                const auto [r0, refine] = reciprocalEstimate();
                return (Double2::mulAdd (a, q, (b * xc) * p) * r0) * refine;
#else
                return Double2::mulAdd (a, q, (b * xc) * p) * (Double2 (1.0) / q);
#endif
            }

            /** Both a + b tanh (x) and tanh (x) from one reciprocal of Q; the numerator of the
                first forms while the division runs, so it is ready sooner than affine(). */
            struct AffineAndValue
            {
                Double2 affine, value;
            };

            AffineAndValue affineAndValue (Double2 a, Double2 b) const noexcept
            {
#if VARNEL_HAS_AVX512
                const auto [r0, refine] = reciprocalEstimate();
                return { (Double2::mulAdd (a, q, (b * xc) * p) * r0) * refine, ((xc * p) * r0) * refine };
#else
                const Double2 r = Double2 (1.0) / q;
                return { Double2::mulAdd (a, q, (b * xc) * p) * r, (xc * p) * r };
#endif
            }

#if VARNEL_HAS_AVX512
            /** In place of 1 / Q, where it shortens the chain: the processor's estimate r0 (relative
                error below 2^-14, a third of a division's latency) and the Newton factor 2 - Q r0. The
                step r0 (2 - Q r0) is folded into each product, n / Q = (n r0) (2 - Q r0), so that n r0
                forms while the factor does; the relative error left is below 2^-28 (4e-9, an absolute
                error below 4e-9 in tanh). */
            struct Reciprocal
            {
                Double2 r0, refine;
            };

            Reciprocal reciprocalEstimate() const noexcept
            {
                const __m128d r0 = _mm_rcp14_pd (q.v);
                return { Double2 { r0 }, Double2 { _mm_fnmadd_pd (q.v, r0, _mm_set1_pd (2.0)) } };
            }
#endif
        };

        inline TanhParts tanhParts (Double2 x) noexcept
        {
            const auto c = [] (double k)
            { return Double2::broadcast (k); };

            // The clamp of x only feeds the final product; the polynomials take x^2 capped at 144,
            // which keeps the clamp off the dependency chain through them.
            const auto xc = Double2::clamp (x, c (-12.0), c (12.0));
            const auto s = Double2::min (x * x, c (144.0));
            const auto s2 = s * s;
            const auto s4 = s2 * s2;

            // Estrin's scheme: short dependency chains, as the ladder's loop is latency-bound. The
            // highest term comes last: s^4 is the last power ready, so its product is added to the
            // rest (one addition) rather than taking the rest into a fused multiply-add.
            const auto estrin = [=] (double c0, double c1, double c2, double c3, double c4, double c5) noexcept
            {
                const auto low = Double2::mulAdd (s, c (c1), c (c0));
                const auto middle = Double2::mulAdd (s, c (c3), c (c2));
                const auto high = Double2::mulAdd (s, c (c5), c (c4));
                return Double2::mulAdd (s2, middle, low) + s4 * high;
            };

            const auto p = estrin (0.99999999491559542747, 0.1397763423296215977, 0.0042654713253306010606, 0.000038270384762415851776, 8.9698295914909174231e-8, 2.4699117604382345983e-11);
            const auto q = estrin (1.0, 0.47310965479052945745, 0.028635381232190546791, 0.00047034827818760480612, 2.2425320198138452166e-6, 2.1929276900470109618e-9);
            return { xc, p, q };
        }
    } // namespace VARNEL_ISA_NAMESPACE
} // namespace varnel::fastmath
