#pragma once
// Second-order IIR sections with the designs of the Audio EQ Cookbook (R. Bristow-
// Johnson): low-, high- and band-pass, notch, peaking and the two shelves (slope 1).
// Frequencies in Hz at sample rate AFs; a design asks 0 < AFc < AFs/2 and AQ > 0 and
// does not check them (callers clamp to their own ranges).
namespace Dsp::Biquad {

// Coefficients divided by a0; the default passes the signal unchanged.
struct TCoefficients
{
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
};

TCoefficients LowPass(double AFs, double AFc, double AQ);
TCoefficients HighPass(double AFs, double AFc, double AQ);
// 0 dB at AFc.
TCoefficients BandPass(double AFs, double AFc, double AQ);
TCoefficients Notch(double AFs, double AFc, double AQ);
TCoefficients Peaking(double AFs, double AFc, double AGainDb, double AQ);
TCoefficients LowShelf(double AFs, double AFc, double AGainDb);
TCoefficients HighShelf(double AFs, double AFc, double AGainDb);

} // namespace Dsp::Biquad

namespace Dsp {

// One section in transposed direct form II. Setting coefficients never touches the
// state, so a running filter can be redesigned without a click.
struct TBiquad
{
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
    double Z1 = 0, Z2 = 0;

    void Set(const Biquad::TCoefficients& AC)
    {
        B0 = AC.B0;
        B1 = AC.B1;
        B2 = AC.B2;
        A1 = AC.A1;
        A2 = AC.A2;
    }
    void SetUnity() { Set({}); }
    void ResetState() { Z1 = Z2 = 0; }

    double ProcessSample(double AX)
    {
        const double y = B0 * AX + Z1;
        Z1 = B1 * AX - A1 * y + Z2;
        Z2 = B2 * AX - A2 * y;
        // A decaying state would otherwise run into denormals, which are slow.
        if (Z1 > -1e-20 && Z1 < 1e-20)
            Z1 = 0;
        if (Z2 > -1e-20 && Z2 < 1e-20)
            Z2 = 0;
        return y;
    }

    // |H|² at AFreqHz, from the coefficients.
    double MagnitudeSquaredAt(double AFs, double AFreqHz) const;
};

} // namespace Dsp
