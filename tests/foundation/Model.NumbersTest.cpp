#include "Model.Numbers.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>

using namespace Model::Numbers;

TEST(Numbers, RoundingGoesHalfToEven)
{
    const struct
    {
        double In;
        std::int64_t Out;
    } cases[] = {{7074.5, 7074}, {7073.5, 7074}, {0.5, 0}, {1.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.In), c.Out) << c.In;
    EXPECT_EQ(RoundHalfEven(1e300), INT64_MAX);
    EXPECT_EQ(RoundHalfEvenInt(-1e12), INT32_MIN);
}

TEST(Numbers, ClampGivesLoWhenBelowEvenIfBoundsCross)
{
    EXPECT_EQ(ClampLo(5, 10, 0), 10);
    EXPECT_EQ(ClampLo(20, 10, 0), 0);
    EXPECT_EQ(ClampLo(5, 0, 10), 5);
    EXPECT_DOUBLE_EQ(ClampLo(-1.0, 0.0, 1.0), 0.0);
}

TEST(Numbers, FixedTextsAreInvariantAndRoundHalfToEven)
{
    // The system locale must not leak a decimal comma into stored or shown numbers.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct
    {
        double In;
        int Decimals;
        const char* Out;
    } cases[] = {{0.25, 1, "0.2"},          {0.35, 1, "0.4"},  {2.5, 0, "2"},     {3.5, 0, "4"},
                 {12.25, 1, "12.2"},        {-12.25, 1, "-12.2"}, {-0.04, 1, "0.0"}, {1234.5678, 2, "1234.57"},
                 {14074000.0, 0, "14074000"}, {0.0, 4, "0.0000"}, {1e20, 1, "100000000000000000000.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.In, c.Decimals), QString::fromLatin1(c.Out)) << c.In << " " << c.Decimals;
    QLocale::setDefault(saved);
}

TEST(Numbers, ParsingTakesTheWholeInvariantTextOnly)
{
    EXPECT_EQ(ParseDouble(QStringLiteral("  2.5 ")), 2.5);
    EXPECT_EQ(ParseDouble(QStringLiteral("+7")), 7.0);
    for (const char* bad : {"", " ", "1,5", "2.5x", "--1", "0x10"})
        EXPECT_FALSE(ParseDouble(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(ParseInt64(QStringLiteral("-42")), -42);
    EXPECT_FALSE(ParseInt64(QStringLiteral("4.2")).has_value());
    EXPECT_FALSE(ParseInt64(QStringLiteral("99999999999999999999")).has_value());
}
