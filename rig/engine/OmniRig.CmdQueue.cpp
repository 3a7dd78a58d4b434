/*
 * Orders one rig's commands in a deque whose head may already be in flight. The inserting and
 * erasing searches begin at index 1, so the head stays in front until DeleteCurrent or Clear
 * removes it. Behind it, a confirming read goes ahead of the first poll read and so follows the
 * writes queued before that.
 */
#include "OmniRig.CmdQueue.h"

#include <algorithm>

namespace OmniRig {

void TCommandQueue::Add(TQueueItem AItem)
{
    FItems.push_back(std::move(AItem));
}

void TCommandQueue::AddBeforeStatusCommands(TQueueItem AItem)
{
    if (FItems.size() > 1) {
        // Confirming reads are ckStatus too, so the item also goes ahead of them. With no status
        // item find_if yields end() and the insert appends.
        const auto it = std::find_if(FItems.begin() + 1, FItems.end(),
                                     [](const TQueueItem& AQueued) { return AQueued.Kind == ckStatus; });
        FItems.insert(it, std::move(AItem));
        return;
    }
    FItems.push_back(std::move(AItem));
}

void TCommandQueue::AddConfirmRead(TQueueItem AItem)
{
    if (FItems.size() > 1) {
        const int number = AItem.Number;
        // With head, read 3, write, poll queued, a new confirming read 3 gives head, write, read
        // 3, poll. The erase comes before the search below because it invalidates deque iterators.
        FItems.erase(std::remove_if(FItems.begin() + 1, FItems.end(),
                                    [number](const TQueueItem& AQueued) {
                                        return AQueued.Kind == ckStatus && AQueued.Confirm && AQueued.Number == number;
                                    }),
                     FItems.end());
    }
    // Behind the writes and the confirming reads already queued, ahead of the pass.
    const auto it =
        std::find_if(FItems.begin() + (FItems.empty() ? 0 : 1), FItems.end(),
                     [](const TQueueItem& AQueued) { return AQueued.Kind == ckStatus && !AQueued.Confirm; });
    FItems.insert(it, std::move(AItem));
}

bool TCommandQueue::HasKind(TCommandKind AKind) const
{
    return std::any_of(FItems.begin(), FItems.end(), [AKind](const TQueueItem& AItem) { return AItem.Kind == AKind; });
}

bool TCommandQueue::HasStatusCommands() const
{
    return std::any_of(FItems.begin(), FItems.end(),
                       [](const TQueueItem& AItem) { return AItem.Kind == ckStatus && !AItem.Confirm; });
}

bool TCommandQueue::HasQueuedConfirmReads() const
{
    return FItems.size() > 1 && std::any_of(FItems.begin() + 1, FItems.end(), [](const TQueueItem& AItem) {
               return AItem.Kind == ckStatus && AItem.Confirm && !AItem.ConfirmRetry;
           });
}

bool TCommandQueue::HasCustomCommands() const
{
    return HasKind(ckCustom);
}

int TCommandQueue::PendingWriteCount() const
{
    int n = 0;
    for (std::size_t i = 1; i < FItems.size(); ++i)
        if (FItems[i].Kind == ckWrite || FItems[i].Kind == ckCustom)
            ++n;
    return n;
}

void TCommandQueue::DeleteCurrent()
{
    if (!FItems.empty())
        FItems.pop_front();
}

} // namespace OmniRig
