#pragma once
// The file layer's basic parts in one include, for the callers that use several of them: the
// failures of file calls, open descriptors and file identities, the opening rules, positioned
// I/O, and the change watch.

#include "files/change_watch.h"
#include "files/file_errors.h"
#include "files/file_handle.h"
#include "files/file_io.h"
#include "files/open_rules.h"
#include "system/write_all.h"
