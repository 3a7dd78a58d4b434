#pragma once
// The queue of one rig slot. The head item (index 0) is the command in flight; the
// phase says what the exchange of the head is waiting for.
//
// Not thread-safe by itself: the rig that owns it guards it with its own lock.
#include "OmniRig.ByteFuns.h"
#include "OmniRig.RigCmds.h"

#include <cstdint>
#include <deque>

namespace OmniRig {

enum TCommandKind : std::uint8_t
{
    ckInit,
    ckWrite,
    ckStatus,
    ckCustom
};

enum TExchangePhase : std::uint8_t
{
    phSending,   // bytes handed to the port, sent notification awaited
    phReceiving, // reply awaited
    phIdle       // nothing in flight
};

struct TQueueItem
{
    TBytes Code;
    TCommandKind Kind = ckInit;
    TRigParam Param = pmNone;     // ckWrite
    std::int32_t Number = 0;      // ckInit, ckStatus: index in InitCmd or StatusCmd
    std::int64_t CustTag = 0;     // ckCustom
    std::int32_t ReplyLength = 0; // 0 when the reply is not of fixed length
    TBytes ReplyEnd;              // empty when none
    bool Urgent = false;          // sent by TCustomRig::SendUrgent
    // ckStatus read queued behind a write to report the written value; not part
    // of a poll pass. ConfirmMask: the parameters the write may change.
    bool Confirm = false;
    bool ConfirmRetry = false; // the second read, after a pause
    std::uint32_t ConfirmMask = 0;

    bool NeedsReply() const { return ReplyLength > 0 || !ReplyEnd.isEmpty(); }
};

class TCommandQueue
{
public:
    TExchangePhase Phase = phIdle;

    void Add(TQueueItem AItem);
    // Inserts at the first ckStatus item from index 1 on, so the item overtakes pending
    // polls but never displaces the command in flight; appends when there is none.
    void AddBeforeStatusCommands(TQueueItem AItem);
    // A confirming read behind the queued writes and confirming reads, ahead of the
    // pending poll pass (never before the head); an earlier confirming read of the
    // same status command that has not gone out yet is dropped, the new one sees
    // every write before it.
    void AddConfirmRead(TQueueItem AItem);
    // Status commands of a poll pass (confirming reads do not count).
    bool HasStatusCommands() const;
    // First confirming reads (not second ones) queued behind the head.
    bool HasQueuedConfirmReads() const;
    bool HasCustomCommands() const;
    // Writes and custom commands behind the head.
    int PendingWriteCount() const;

    bool IsEmpty() const { return FItems.empty(); }
    int Count() const { return int(FItems.size()); }
    // The head; the queue must not be empty.
    TQueueItem& CurrentCmd() { return FItems.front(); }
    const TQueueItem& CurrentCmd() const { return FItems.front(); }
    const TQueueItem& operator[](int AIndex) const { return FItems[std::size_t(AIndex)]; }
    void DeleteCurrent();
    void Clear() { FItems.clear(); }

private:
    bool HasKind(TCommandKind AKind) const;

    std::deque<TQueueItem> FItems;
};

} // namespace OmniRig
