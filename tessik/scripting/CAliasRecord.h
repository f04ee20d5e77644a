// CAliasRecord: a minimal alias record of a file URL's file, disposed of
// when the record goes.
//
// A null URL reference fails as a null reference; a URL that names no
// existing file throws CException of type 1 with error -4960 and "error:
// Couldn't get FSRef from URL"; a record that cannot be made throws type 1
// with the status and "error: FSNewAliasMinimal failed: <status>".
#pragma once

#include "platform/toolbox/Aliases.h"
#include "tessik/url/CURL.h"

class CAliasRecord {
  public:
    explicit CAliasRecord(const CURLRef &file);
    CAliasRecord(const CAliasRecord &) = delete;
    CAliasRecord &operator=(const CAliasRecord &) = delete;
    ~CAliasRecord();

    AliasHandle get() const { return m_alias; }

  private:
    AliasHandle m_alias = nullptr;
};
