#pragma once
// TEventHook: runs a function for the events of one watched control of the main
// window (the tabs' forwarders, the rig tab's splitters). Main thread only.
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class TEventHook : public QObject
{
public:
    // Listed in AHooks, so the window can remove its hooks before the members they
    // reach are gone: child widgets still get events while ~QWidget deletes them.
    TEventHook(QObject* AWatched, std::vector<QPointer<QObject>>& AHooks, std::function<bool(QEvent*)> AFn)
        : QObject(AWatched), FFn(std::move(AFn))
    {
        AWatched->installEventFilter(this);
        AHooks.emplace_back(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        return AWatched == parent() && FFn(AEvent);
    }

private:
    std::function<bool(QEvent*)> FFn;
};
