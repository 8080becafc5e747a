#pragma once

#include <functional>

#include "monitor/change_record.h"
#include "platform/io_error.h"
#include "platform/spooled_lines.h"

namespace tw::cli {

// The records of one cycle's changes, kept until the cycle's outcome says they were
// reported: a few megabytes in memory, the rest in a temporary file, as List3 is.
class ChangeSpool : public ChangeObserver {
  public:
    void changed(const ChangeRecord& record) override;
    void clear() { records_.clear(); }
    std::size_t size() const { return records_.size(); }

    // Calls visit(record) for each record in order; the record's views last until the next
    // call. Fails only when the temporary file cannot be read back.
    IoResult forEach(const std::function<void(const ChangeRecord&)>& visit) const;

  private:
    SpooledLines records_;  // each record's fields, NUL between them
    std::string encoded_;
};

}  // namespace tw::cli
