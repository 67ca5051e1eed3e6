#pragma once
// The company-settings row "기본설정" of SETUP, written at each admission from the session
// values; the dispatch link later keeps the store's position in the same row.

#include "common/Session.h"

// Updates the row (값1 and 값2 := UserId, 값3, 값4, 값11) or inserts it with 값2 empty.
// Failures are logged by the query routines and otherwise ignored.
void StoreCompanySettings(const Session& session);
