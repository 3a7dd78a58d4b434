#include "Model.RigTuning.h"

#include "Model.BandActivity.h"
#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControlTab.h"

namespace Model::RigTuning {

std::int64_t TuneStepHzForItem(int AItem)
{
    const auto& table = Model::RigControlTab::KTuneStepTableHz;
    return table[std::size_t(Model::Numbers::ClampLo(AItem, 0, int(table.size()) - 1))];
}

std::int64_t SnapTuneFreqHz(std::int64_t AFreqHz, std::int64_t AStepHz)
{
    const std::int64_t f = AStepHz > 1 ? Model::RigControl::SnapFreqToStep(AFreqHz, AStepHz) : AFreqHz;
    return std::max(f, KTuneFloorHz);
}

std::int64_t AutoWheelStepHz(const QString& AMode)
{
    const QString mode = AMode.trimmed().toUpper();
    if (mode == QLatin1String("CW") || mode == QLatin1String("CWR") || mode.contains(u"PKT") ||
        mode == QLatin1String("RTTY"))
        return 100;
    if (mode == QLatin1String("FM"))
        return 5000;
    if (mode == QLatin1String("AM"))
        return 1000;
    return 500;
}

std::int64_t WheelStepHz(const QString& AMode, std::int64_t AStepHz, bool AShift)
{
    const std::int64_t step =
        AStepHz <= 0 ? AutoWheelStepHz(AMode) : std::min(AStepHz, Model::Numbers::kMaxFrequencyHz);
    return AShift ? step * 10 : step;
}

std::int64_t PromoteStepDelta(std::int64_t ADeltaHz, std::int64_t AStepHz)
{
    if (AStepHz > 1 && ADeltaHz != 0 && ADeltaHz > -AStepHz && ADeltaHz < AStepHz)
        return ADeltaHz < 0 ? -AStepHz : AStepHz;
    return ADeltaHz;
}

std::int64_t SteppedFreqHz(std::int64_t ABaseHz, std::int64_t ADeltaHz)
{
    return Model::Numbers::ClampLo(Model::Numbers::SaturatingAdd(ABaseHz, ADeltaHz), KStepFloorHz,
                                   Model::Numbers::kMaxFrequencyHz);
}

QString BandOfFreqHz(std::int64_t AFreqHz)
{
    return Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
}

bool IsNoBand(const QString& ABand)
{
    const QString band = ABand.trimmed();
    return band.isEmpty() || band.compare(u"GEN", Qt::CaseInsensitive) == 0 ||
           band.compare(u"Other", Qt::CaseInsensitive) == 0;
}

bool BandChanges(const QString& AOldBand, const QString& ANewBand)
{
    return !IsNoBand(ANewBand) && ANewBand.trimmed().compare(AOldBand.trimmed(), Qt::CaseInsensitive) != 0;
}

} // namespace Model::RigTuning
