#include "deep_filter/df_runtime.h"

namespace kestu::df {

std::unique_ptr<DfState> createEmbeddedState()
{
    return nullptr;
}

}  // namespace kestu::df
