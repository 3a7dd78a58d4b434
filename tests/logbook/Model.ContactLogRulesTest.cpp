// Field rules of the contact record: each routine as a table of input -> result.
#include "Support.QtPrinters.h"
#include "Support.TestValues.h"
#include "Model.ContactLog.h"

#include <gtest/gtest.h>

using namespace Model::ContactLog;

namespace {

using Support::Utc;

using Support::Q;

} // namespace

// The SNR counts only for modes such as FT8 and JS8, where the unit is cut off and sign and
// leading zero are kept: "+05DB" gives "+05". If nothing is left, as with " dB ", the default is
// -10. CW and BPSK31 give 599 and the rest 59, whatever the SNR. "FT-8" with a hyphen is not
// recognised and falls to 59.
TEST(ContactRules, DefaultRstForMode)
{
    const struct
    {
        const char* Mode;
        const char* Snr;
        const char* Want;
    } cases[] = {
        {"ft8", "-12 dB", "-12"}, {"FT8", "", "-10"},     {" js8 ", "+05DB", "+05"}, {"MSK144", " dB ", "-10"},
        {"cw", "", "599"},        {"BPSK31", "-3", "599"}, {"", "", "59"},          {"USB", "-5", "59"},
        {"FT-8", "-12", "59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultRstForMode(Q(c.Mode), Q(c.Snr)), Q(c.Want)) << c.Mode << " / " << c.Snr;
}

// The size of the number decides the unit: below 1000 it is read as MHz, from 1000 on as kHz, so
// "999" gives 999000 but "1000" stays 1000. A comma works as the decimal point, but a comma and a
// point together are rejected. Negative, infinite and unreadable values give 0, which the callers
// treat as no frequency.
TEST(ContactRules, ParseFrequencyKHz)
{
    const struct
    {
        const char* Text;
        double Want;
    } cases[] = {
        {"14.074 MHz", 14074}, {"7074,5", 7074.5}, {"999", 999000}, {"1000", 1000},   {"-5", 0},
        {"abc", 0},            {"", 0},            {"0.475", 475},  {" 7.074mhz ", 7074}, {"14074 kHz", 14074},
        {"1.4074e1", 14074},   {"0", 0},           {"inf", 0},      {"nan", 0},       {"7,074.5", 0},
    };
    // Scaling MHz by 1000 can leave a rounding error in the last bits, hence the tolerant
    // comparison.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseFrequencyKHz(Q(c.Text)), c.Want) << c.Text;
}

// Date and time of day down to the minute are required and must exist in the calendar, so 30
// February, hour 24 and minute 60 fail. Seconds are optional: unreadable ones count as 0, as in
// "14:30:xx", and do not spoil the rest. Years before 1900 are refused.
TEST(ContactRules, UtcDateTimeTextReadAndWritten)
{
    const struct
    {
        const char* Text;
        bool Ok;
        QDateTime Want;
    } cases[] = {
        {"2024-05-06 14:30:59", true, Utc(2024, 5, 6, 14, 30, 59)},
        {"2024-05-06T14:30:00Z", true, Utc(2024, 5, 6, 14, 30)},
        {"2024-05-06 14:30 UTC", true, Utc(2024, 5, 6, 14, 30)},
        {"2024/05/06 14:30", true, Utc(2024, 5, 6, 14, 30)},
        {"2024-04-30 00:00", true, Utc(2024, 4, 30)},
        {"2024-05-06 14:30:xx", true, Utc(2024, 5, 6, 14, 30)},
        {"2024-02-30 10:00", false, {}},
        {"2024-04-31 10:00", false, {}},
        {"2024-05-06", false, {}},
        {"2024-05-06 14", false, {}},
        {"2024-05-06 24:00", false, {}},
        {"2024-05-06 12:60", false, {}},
        {"2024-05-06 12:ab", false, {}},
        {"1899-12-31 10:00", false, {}},
        {"2024-05 10:00", false, {}},
        {"2024-05-06-01 10:00", false, {}},
        // Only an upper-case T separates date and time.
        {"2024-05-06t14:30", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // The output starts with a valid time, so the failing rows prove that the parser clears it
        // and does not leave the caller with an old value.
        QDateTime v = Utc(2000, 1, 1);
        EXPECT_EQ(TryParseUtcDateTimeText(Q(c.Text), v), c.Ok) << c.Text;
        if (c.Ok)
            EXPECT_EQ(v, c.Want) << c.Text;
        else
            EXPECT_FALSE(IsTimeSet(v)) << c.Text;
    }

    EXPECT_EQ(FormatUtcDateTimeText(QDateTime()), QString());
    // Reading keeps the seconds but writing cuts them, without rounding up: 14:30:59 is written as
    // 14:30. A time that passes through the text loses them.
    EXPECT_EQ(FormatUtcDateTimeText(Utc(2024, 5, 6, 14, 30, 59)), Q("2024-05-06 14:30"));
    // A local-time value is written as its UTC time.
    EXPECT_EQ(FormatUtcDateTimeText(Utc(2024, 5, 6, 14, 30).toOffsetFromUtc(3600 * 5)), Q("2024-05-06 14:30"));
}

// A band name that is recognised wins over the frequency: "20M" stays 20m although 7074 kHz lies
// in 40m. The frequency decides when the text is empty or, like "14", not a band name. If neither
// helps, the text is kept in lower case, and the capital in "Ärger" shows that only ASCII letters
// are lowered.
TEST(ContactRules, NormalizeBandName)
{
    const struct
    {
        const char* Text;
        double KHz;
        const char* Want;
    } cases[] = {
        {" 70CM ", 0, "70cm"}, {"", 14074, "20m"},      {"XYZ", 0, "xyz"},     {"", 0, ""},
        {"foo", 12345, "foo"}, {"4m", 0, "4m"},         {"20M", 7074, "20m"},  {"1.25M", 0, "1.25m"},
        {"", 136, "2200m"},    {"", 2400000, "13cm+"},  {"14", 14074, "20m"},  {"Ärger", 0, "Ärger"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeBandName(Q(c.Text), c.KHz), Q(c.Want)) << c.Text << " " << c.KHz;
}

// A known submode goes before the mode, so PKTUSB with FT8 gives FT8, and an unknown one is
// ignored, so SSB with XYZ stays SSB. FREEDV also matches with a variant after a blank, but
// FREEDVX passes through as a mode of its own. DIGITALVOICE without a submode takes FREEDV,
// whereas DYNAMIC without one stays bare. Two empty inputs give SSB.
TEST(ContactRules, MapAdifModeSubmodeFollowsTheTableInOrder)
{
    const struct
    {
        const char* Mode;
        const char* Sub;
        const char* WantMode;
        const char* WantSub;
    } cases[] = {
        {"FreeDV 700D", "", "DIGITALVOICE", "FREEDV"},
        {"freedv", "", "DIGITALVOICE", "FREEDV"},
        {"FREEDVX", "", "FREEDVX", ""},
        {"USB", "freedv", "DIGITALVOICE", "FREEDV"},
        {"DIGITALVOICE", "", "DIGITALVOICE", "FREEDV"},
        {"digitalvoice", "m17", "DIGITALVOICE", "M17"},
        {"FREEDATA", "", "DYNAMIC", "FREEDATA"},
        {"", "freedata", "DYNAMIC", "FREEDATA"},
        {"VARA", "", "DYNAMIC", "VARA HF"},
        {"vara hf", "", "DYNAMIC", "VARA HF"},
        {"", "VARA FM", "DYNAMIC", "VARA FM"},
        {"DYNAMIC", "ardop", "DYNAMIC", "ARDOP"},
        {"DYNAMIC", "", "DYNAMIC", ""},
        {"PKTUSB", "FT8", "FT8", ""},
        {"MFSK", "FT4", "FT4", ""},
        {"", "usb", "USB", ""},
        {"PSK", "BPSK31", "PSK31", ""},
        {"MFSK", "OLIVIA", "OLIVIA", ""},
        {"MFSK", "", "MFSK", ""},
        {"DATA-U", "", "USB", ""},
        {"digl", "", "LSB", ""},
        {"BPSK31", "", "PSK31", ""},
        {"rtty", "", "RTTY", ""},
        {"SSB", "XYZ", "SSB", ""},
        {"", "", "SSB", ""},
        {"  ", " ", "SSB", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with a text that no row expects. The submode must be written even
        // when it is empty, or a value from an earlier contact would stay behind.
        QString mode = Q("stale"), sub = Q("stale");
        MapAdifModeSubmode(Q(c.Mode), Q(c.Sub), mode, sub);
        EXPECT_EQ(mode, Q(c.WantMode)) << c.Mode << " / " << c.Sub;
        EXPECT_EQ(sub, Q(c.WantSub)) << c.Mode << " / " << c.Sub;
        // The short form has to agree with the mode half of the full mapping for the same input.
        EXPECT_EQ(MapAdifMode(Q(c.Mode), Q(c.Sub)), Q(c.WantMode));
    }
}

// The length of the time decides how it is read: six digits give seconds, five lose the last digit
// ("14305" is 14:30), and fewer than four give midnight. A time that is long enough but
// impossible, such as "2530" or "14xx", fails the whole call instead of falling back to midnight.
// The date must be eight digits of a real day.
TEST(ContactRules, TryParseAdifDateTime)
{
    const struct
    {
        const char* Date;
        const char* Time;
        bool Ok;
        QDateTime Want;
    } cases[] = {
        {"20240506", "1430", true, Utc(2024, 5, 6, 14, 30)},
        {"20240506", "143059", true, Utc(2024, 5, 6, 14, 30, 59)},
        {"20240506", "14305", true, Utc(2024, 5, 6, 14, 30)},
        {"20240506", "", true, Utc(2024, 5, 6)},
        {"20240506", "143", true, Utc(2024, 5, 6)},
        {" 20240506 ", " 1430 ", true, Utc(2024, 5, 6, 14, 30)},
        {"2024056", "1430", false, {}},
        {"20240506", "2530", false, {}},
        {"20240506", "14xx", false, {}},
        {"20240230", "1430", false, {}},
        {"18991231", "1430", false, {}},
        {"2024-5-6", "1430", false, {}},
    };
    for (const auto& c : cases) {
        QDateTime v = Utc(2000, 1, 1);
        EXPECT_EQ(TryParseAdifDateTime(Q(c.Date), Q(c.Time), v), c.Ok) << c.Date << " " << c.Time;
        if (c.Ok)
            EXPECT_EQ(v, c.Want) << c.Date << " " << c.Time;
        else
            EXPECT_FALSE(IsTimeSet(v));
    }
}

TEST(ContactRules, NormalizePowerText)
{
    const struct
    {
        const char* Text;
        const char* Want;
    } cases[] = {
        {"5 watts", "5"}, {"100 W", "100"}, {"5w", "5"},    {"5.57", "5.6"}, {"2.50", "2.5"}, {"1.0", "1"},
        {"0", "0"},       {"QRP", "QRP"},   {"", ""},       {" 10 Watt ", "10"}, {"0.25", "0.2"}, {"-5", "-5"},
        {"1e3", "1000"},  {"5,5", "5,5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizePowerText(Q(c.Text)), Q(c.Want)) << c.Text;
}

// The display text shows the submode only for the two container modes, DYNAMIC and DIGITALVOICE,
// and in upper case. USB ignores its submode, and a container without one shows its own name.
TEST(ContactRules, RecordMethods)
{
    const struct
    {
        const char* Mode;
        const char* Sub;
        const char* Want;
    } modes[] = {
        {"DYNAMic", "vara hf", "VARA HF"}, {"USB", "x", "USB"},       {"digitalvoice", "freedv", "FREEDV"},
        {"DIGITALVOICE", "m17", "M17"},   {" FT8 ", "", "FT8"},       {"DYNAMIC", "", "DYNAMIC"},
    };
    for (const auto& c : modes) {
        TContactRecord r;
        r.Mode = Q(c.Mode);
        r.Submode = Q(c.Sub);
        EXPECT_EQ(r.GetDisplayModeText(), Q(c.Want)) << c.Mode << " / " << c.Sub;
    }

    // A new record has no frequency and no time, and both texts are then empty rather than a zero
    // or a placeholder date. A negative frequency is treated the same way.
    TContactRecord r;
    EXPECT_EQ(r.GetFrequencyMHzText(), QString());
    EXPECT_EQ(r.GetUtcDateTimeText(), QString());
    r.FrequencyKHz = 14074;
    EXPECT_EQ(r.GetFrequencyMHzText(), Q("14.0740"));
    // 7074.55 kHz is 7.07455 MHz, which four decimals round to 7.0746.
    r.FrequencyKHz = 7074.55;
    EXPECT_EQ(r.GetFrequencyMHzText(), Q("7.0746"));
    r.FrequencyKHz = -1;
    EXPECT_EQ(r.GetFrequencyMHzText(), QString());
    r.ContactTimeUTC = Utc(2024, 5, 6, 14, 30, 59);
    EXPECT_EQ(r.GetUtcDateTimeText(), Q("2024-05-06 14:30"));
}
