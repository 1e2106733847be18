#include "deep_filter/df_runtime.h"

#include "deep_filter/df_model.h"

#ifdef KESTU_DF_EMBEDDED_ARCHIVE
// The archive named by KESTU_DF_MODEL_ARCHIVE at configure time, placed in
// the library's read-only data by df_model_blob.S.
extern "C" const unsigned char kestu_df_model_archive_begin[];
extern "C" const unsigned char kestu_df_model_archive_end[];
#endif

namespace kestu::df {

bool hasEmbeddedModel()
{
#ifdef KESTU_DF_EMBEDDED_ARCHIVE
    return true;
#else
    return false;
#endif
}

std::unique_ptr<DfState> createEmbeddedState(std::string* error)
{
#ifdef KESTU_DF_EMBEDDED_ARCHIVE
    return createArchiveState(kestu_df_model_archive_begin,
                              std::size_t(kestu_df_model_archive_end - kestu_df_model_archive_begin), error);
#else
    (void)error;
    return nullptr;
#endif
}

}  // namespace kestu::df
