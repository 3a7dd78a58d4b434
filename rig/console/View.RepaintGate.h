#pragma once
// Repaints a painted widget only when what its drawing depends on differs from
// what it was at the last paint: the rig tab's cards and display are refreshed on
// every snapshot of the radio, and an idle radio sends the same state many times
// a second. The gate compares the drawing's inputs (a value with ==), not a
// recording of the drawing, so an unchanged state costs no run of the paint
// routine. The inputs of the last paint are taken when the widget receives its
// paint event, so repaints the gate did not ask for (hover, resize, theme) are
// accounted too. The widget's size is part of the inputs. Where the caller can
// tell which part of the widget a change touches, only that part is repainted.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <QRect>

#include <functional>
#include <optional>

namespace View::RigControl {

class TRepaintGateBase : public QObject
{
public:
    explicit TRepaintGateBase(QWidget* AWidget, QObject* AParent = nullptr);
    ~TRepaintGateBase() override;

    // Schedules a repaint when the inputs differ from those last painted.
    // Returns whether it did.
    bool Update();
    // The next Update() repaints whatever it finds.
    void Forget() { ForgetPainted(); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // What differs from the last whole paint: nothing (nullopt), the whole widget
    // (a null rectangle; also when unknown) or the part given.
    virtual std::optional<QRect> Dirty(QSize ASize) const = 0;
    virtual void TakePainted(QSize ASize) = 0;
    virtual void ForgetPainted() = 0;

    QPointer<QWidget> FWidget;
};

template <typename TState> class TRepaintGate final : public TRepaintGateBase
{
public:
    // AState returns what the widget's paint routine draws from, now.
    using TStateOf = std::function<TState()>;
    // ADirty, given two different states, returns the part of the widget where
    // their drawings differ, a null rectangle for the whole, or nothing when the
    // difference is drawn elsewhere (a child of its own).
    using TDirtyRect = std::function<std::optional<QRect>(const TState& APainted, const TState& ANow)>;
    TRepaintGate(QWidget* AWidget, TStateOf AState, QObject* AParent = nullptr, TDirtyRect ADirty = {})
        : TRepaintGateBase(AWidget, AParent), FState(std::move(AState)), FDirty(std::move(ADirty))
    {
    }

private:
    std::optional<QRect> Dirty(QSize ASize) const override
    {
        if (!FPainted || ASize != FPaintedSize || !FState)
            return QRect();
        const TState now = FState();
        if (*FPainted == now)
            return std::nullopt;
        return FDirty ? FDirty(*FPainted, now) : std::optional<QRect>(QRect());
    }
    void TakePainted(QSize ASize) override
    {
        if (!FState)
            return;
        FPainted = FState();
        FPaintedSize = ASize;
    }
    void ForgetPainted() override { FPainted.reset(); }

    TStateOf FState;
    TDirtyRect FDirty;
    std::optional<TState> FPainted;
    QSize FPaintedSize;
};

} // namespace View::RigControl
