#pragma once
// Where the store stood over a stretch of stored time, as the history keeps it (the store's
// events, "x,y" in KATEC metres): the last word before the stretch, however old, then its
// moves. A report and the list's day seed judge the rounds against the same store the list did.

#include "history/core/HistoryReader.h"
#include "report/MemberRun.h"

#include <vector>

// The store's places over [fromT, endT), in time order; storeName, when given, gets the name
// of the last word that has one. A damaged word leaves the store where it was. A failed read
// leaves reader.errorText() set.
std::vector<StoreAt> StoredStorePlaces(HistoryReader& reader, qint64 fromT, qint64 endT, QString* storeName = nullptr);

// The customers' markers the server placed over [fromT, endT), in time order; a damaged one is
// left out.
std::vector<CustomerMark> StoredCustomers(HistoryReader& reader, qint64 fromT, qint64 endT);
