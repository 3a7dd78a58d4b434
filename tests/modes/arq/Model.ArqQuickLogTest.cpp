/*
 * Pins how an ARQ contact becomes a log record, how the entry card is filled from a lookup and
 * cleared, and which texts report the result. The record tests pass a card, rig data, an engine
 * and a station to BuildArqContact with a fixed time and compare the fields that come back. The
 * tests that switch to a German locale must set the C locale back at their end, because the
 * default is shared by the whole process.
 */
#include "Model.ArqQuickLog.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Model::ArqQuickLog;
using namespace Model::ArqData;

namespace ArqQuickLogTest {

const QDateTime KNow = QDateTime(QDate(2026, 12, 18), QTime(1, 2, 3), Qt::UTC);

// The padded values prove the trimming: " Q9ACT/P " has to come out as "Q9ACT/P". A false argument
// leaves the optional unset, which differs from a callsign that is present but blank.
TArqQsoStation Station(bool ACallsign, bool ALocation)
{
    TArqQsoStation s;
    s.Profile.PrimaryCallsign = QStringLiteral(" Q9PRI ");
    s.Profile.DefaultPowerWatts = QStringLiteral(" 50 ");
    s.Profile.DefaultRig = QStringLiteral(" HF Rig ");
    if (ACallsign) {
        Model::Config::TStationCallsign c;
        c.Callsign = QStringLiteral(" Q9ACT/P ");
        s.ActiveCallsign = c;
    }
    if (ALocation) {
        Model::Config::TTransmitLocation l;
        l.Name = QStringLiteral(" Home QTH ");
        l.GridSquare = QStringLiteral(" FN31pr ");
        s.ActiveLocation = l;
    }
    return s;
}


TEST(ArqQuickLogContact, TheRecordOfTheCard)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The rig wins where it has a value. A frequency of 0 falls back to 14109.0 kHz, and an empty
    // band is derived from the frequency, so 3596.0 gives 80m. Reports that are empty or only
    // spaces become 599, and without a rig power the profile's 50 is used.
    struct TCase
    {
        const char* Name;
        TArqEngineKind Engine;
        double RigKHz;
        const char* RigBand;
        const char* RigPower;
        const char* RstS;
        const char* RstR;
        const char* Mode;
        const char* Submode;
        double WantKHz;
        const char* WantBand;
        const char* WantRstS;
        const char* WantRstR;
        const char* WantPower;
    } cases[] = {
        {"native, no rig data, empty reports", aekCodec2Ofdm, 0, "", "", "", " ", "DYNAMIC", "FREEDATA", 14109.0,
         "20m", "599", "599", "50"},
        {"managed ARDOP on the rig's band and power", aekArdopNative, 7104.0, " 40m ", "25", " 57 ", "55", "ARDOP", "",
         7104.0, "40m", "57", "55", "25"},
        {"outside VARA, band from the frequency", aekExternalVaraTnc, 3596.0, "", "", "599", "", "DYNAMIC", "VARA HF",
         3596.0, "80m", "599", "599", "50"},
        {"outside ARDOP", aekExternalArdopTnc, 0, "", "", "", "", "ARDOP", "", 14109.0, "20m", "599", "599", "50"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TArqQsoCard card;
        // Writes over the card's default reports, so the 599 in the empty cases is put in by
        // BuildArqContact and is not left from the card.
        card.RstS = QString::fromLatin1(k.RstS);
        card.RstR = QString::fromLatin1(k.RstR);
        card.Name = QStringLiteral(" Bea ");
        card.Qth = QStringLiteral(" Town ");
        card.Grid = QStringLiteral(" jo62qm ");
        card.IncludeSnrAndBw = false;
        const TArqQsoRig rig{k.RigKHz, QString::fromLatin1(k.RigBand), QString::fromLatin1(k.RigPower)};
        const TContactRecord c =
            BuildArqContact(QStringLiteral("Q9XYZ"), card, rig, {k.Engine}, QStringLiteral("Fictland"),
                            Station(true, true), KNow);
        EXPECT_EQ(c.Id, 0);
        EXPECT_EQ(c.Callsign, "Q9XYZ");
        EXPECT_EQ(c.ContactTimeUTC, KNow);
        EXPECT_DOUBLE_EQ(c.FrequencyKHz, k.WantKHz);
        EXPECT_EQ(c.Band, k.WantBand);
        EXPECT_EQ(c.Mode, k.Mode);
        EXPECT_EQ(c.Submode, k.Submode);
        EXPECT_EQ(c.RstSent, k.WantRstS);
        EXPECT_EQ(c.RstRcvd, k.WantRstR);
        EXPECT_EQ(c.PowerWatts, k.WantPower);
        EXPECT_EQ(c.OperatorName, "Bea");
        EXPECT_EQ(c.Location, "Town");
        EXPECT_EQ(c.GridSquare, "JO62QM");
        EXPECT_EQ(c.Country, "Fictland");
        EXPECT_EQ(c.Notes, "");
        EXPECT_EQ(c.StationCallsign, "Q9ACT/P");
        EXPECT_EQ(c.MyGridSquare, "FN31pr");
        EXPECT_EQ(c.MyLocationName, "Home QTH");
        EXPECT_EQ(c.MyRig, "HF Rig");
        for (const QString* empty : {&c.ActivityRef, &c.SpotSource, &c.OperatorCallsign, &c.MySig, &c.MySigInfo})
            EXPECT_TRUE(empty->isEmpty());
        // Both stamps stay unset: KNow goes into the contact time only.
        EXPECT_FALSE(c.CreatedAtUTC.isValid());
        EXPECT_FALSE(c.UpdatedAtUTC.isValid());
    }
    QLocale::setDefault(QLocale::c());

    // The station's side: the primary call without an active one, nothing
    // without a location, and nothing at all without a configuration store.
    TArqQsoStation blankActive = Station(true, false);
    // The optional stays set but its callsign trims to nothing, so the choice has to look at the
    // text and not just at whether an active call exists.
    blankActive.ActiveCallsign->Callsign = QStringLiteral("  ");
    // The tuples must all have the same type to form one list, hence the typed empty optional in
    // the last row.
    for (const auto& [name, station, call, grid, rig, power] :
         {std::tuple{"primary call, no location", std::optional(Station(false, false)), "Q9PRI", "", "HF Rig", "50"},
          std::tuple{"a blank active call", std::optional(blankActive), "Q9PRI", "", "HF Rig", "50"},
          std::tuple{"no configuration store", std::optional<TArqQsoStation>(), "", "", "", ""}}) {
        SCOPED_TRACE(name);
        const TContactRecord c = BuildArqContact(QStringLiteral("Q9XYZ"), {}, {}, {}, {}, station, KNow);
        EXPECT_EQ(c.StationCallsign, call);
        EXPECT_EQ(c.MyGridSquare, grid);
        EXPECT_EQ(c.MyLocationName, grid);
        EXPECT_EQ(c.MyRig, rig);
        EXPECT_EQ(c.PowerWatts, power);
    }
}

TEST(ArqQuickLogContact, NotesExtension)
{
    // With a German default, locale-aware formatting would give "+3,5" where the expected notes
    // have "+3.5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The extension is the engine name, the bandwidth and, if the SNR flag is set, the signed SNR;
    // the 9.0 in the row without SNR is ignored. Typed notes are trimmed and joined to it with " |
    // ", and empty notes leave the separator out.
    struct TCase
    {
        const char* Name;
        const char* Notes;
        bool Include;
        TArqQsoEngine Engine;
        const char* Want;
    } cases[] = {
        {"empty notes, native 500 Hz, SNR 3.46", "", true, {aekCodec2Ofdm, abw500, true, 3.46f},
         "Codec2 OFDM (FreeDATA) 500 Hz (SNR +3.5 dB)"},
        {"after the notes", " RMS via Q9KLR ", true, {aekCodec2Ofdm, abw500, true, 3.46f},
         "RMS via Q9KLR | Codec2 OFDM (FreeDATA) 500 Hz (SNR +3.5 dB)"},
        {"no SNR", "", true, {aekExternalVaraTnc, abw2300, false, 9.0f}, "External VARA / Mercury TCP 2300 Hz"},
        {"negative SNR", "", true, {aekArdopNative, abw200, true, -7.25f}, "ARDOP (Built-in Winlink) 200 Hz "
                                                                                    "(SNR -7.2 dB)"},
        {"not ticked", " as typed ", false, {aekCodec2Ofdm, abw500, true, 3.0f}, "as typed"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TArqQsoCard card;
        card.Notes = QString::fromLatin1(k.Notes);
        card.IncludeSnrAndBw = k.Include;
        EXPECT_EQ(BuildArqContact(QStringLiteral("Q9X"), card, {}, k.Engine, {}, {}, KNow).Notes, k.Want);
    }
    // Zero gets a plus sign. 12.25 is an exact binary tie and goes to the even digit, 12.2, just
    // as -7.25 gives -7.2 above.
    EXPECT_EQ(FormatSignedDecimal(0.0), "+0.0");
    EXPECT_EQ(FormatSignedDecimal(12.25), "+12.2");
    EXPECT_EQ(FormatSignedDecimal(-0.5), "-0.5");
    QLocale::setDefault(QLocale::c());
}

TEST(ArqQuickLogCard, LookupFillClearAndTexts)
{
    Model::Callsign::TCallsignRecord r;
    r.Name = QStringLiteral(" Bea ");
    r.AddressLine2 = QStringLiteral(" Lookup Town ");
    r.GridSquare = QStringLiteral(" fn42ab ");
    r.Country = QStringLiteral(" Bland ");
    TArqQsoCard card;
    card.Call = QStringLiteral("Q9BBB");
    card.Qth = QStringLiteral("Typed Town");
    card.Grid = QStringLiteral("   ");
    EXPECT_EQ(FillFromLookup(card, r), "Bland");
    EXPECT_EQ(card.Name, "Bea");
    EXPECT_EQ(card.Qth, "Typed Town") << "typed text stays";
    EXPECT_EQ(card.Grid, "FN42AB") << "a blank field takes the answer";
    // An empty answer leaves a field as it was, and the empty country is returned.
    TArqQsoCard blank;
    EXPECT_EQ(FillFromLookup(blank, {}), "");
    EXPECT_EQ(blank, TArqQsoCard{});

    card.Notes = QStringLiteral("n");
    card.RstS = QStringLiteral("57");
    card.IncludeSnrAndBw = false;
    // Call, texts and reports go back to their defaults while the tick for SNR and bandwidth
    // survives for the next contact.
    const TArqQsoCard cleared = ClearedCard(card);
    TArqQsoCard want;
    want.IncludeSnrAndBw = false;
    EXPECT_EQ(cleared, want);
    EXPECT_EQ(cleared.RstS, "599");

    EXPECT_EQ(LoggedLine(QStringLiteral("Q9XYZ"), 7, aekCodec2Ofdm, true),
              "Logged ARQ QSO with Q9XYZ (#7, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12).");
    EXPECT_EQ(LoggedLine(QStringLiteral("Q9XYZ"), 8, aekArdopNative, false), "Logged ARQ QSO with Q9XYZ (#8, MODE=ARDOP).");
    // A callsign holding "%1" must come out as it is: filling a template one argument after
    // another would put the 9 into the call.
    EXPECT_EQ(LoggedLine(QStringLiteral("Q9%1"), 9, aekExternalVaraTnc, false),
              "Logged ARQ QSO with Q9%1 (#9, MODE=DYNAMIC SUBMODE=VARA HF).");
    EXPECT_EQ(LoggedStatus(QStringLiteral("Q9XYZ"), 12), "Logged Q9XYZ (#12)");
    // An empty text gives way to the ADIF mode, with the submode after a slash if there is one;
    // any other text is shown unchanged.
    EXPECT_EQ(QsoStatusText(QString(), aekCodec2Ofdm), "ADIF: DYNAMIC / FREEDATA");
    EXPECT_EQ(QsoStatusText(QString(), aekExternalArdopTnc), "ADIF: ARDOP");
    EXPECT_EQ(QsoStatusText(QStringLiteral("busy"), aekExternalArdopTnc), "busy");

    // The WSJT-X copy follows a stored contact only.
    EXPECT_TRUE(SendsWsjtxCopy(true, 1));
    // Only a positive id counts as stored, so 0 and -1 both hold the copy back even with the
    // option on.
    EXPECT_FALSE(SendsWsjtxCopy(true, 0));
    EXPECT_FALSE(SendsWsjtxCopy(true, -1));
    EXPECT_FALSE(SendsWsjtxCopy(false, 5));
}

} // namespace ArqQuickLogTest
