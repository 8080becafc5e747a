#pragma once

#include <vector>

#include "monitor/by_name/entry_list.h"
#include "monitor/scan/scan_share.h"

namespace tw {

// The by-name share of a scan: the entry of every tracked file ("notes.txt; Docs;420"),
// each worker's in a list of its own, joined in entryLess order once the reading is done.
class EntryScan final : public ScanShare {
  public:
    void begin(unsigned workers) override;
    void take(unsigned worker, const ScannedFolder& folder) override;
    void end() override;
    // An entry is a line of the snapshot file.
    bool tracksLineBreakNames() const override { return false; }

    // The entries of the last reading, sorted; taken, so that none is copied.
    EntryList takeEntries() { return std::move(entries_); }

  private:
    std::vector<EntryList> parts_;
    EntryList entries_;
};

}  // namespace tw
