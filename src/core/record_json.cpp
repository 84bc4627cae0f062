/*
 * Builds the JSON object for an LlmEstimate in one chain of add calls, converting its two lists
 * through json_list with a lambda for each element type. Members are added in the order of the
 * struct's fields, which a writer that keeps the order passes on to its output.
 */
#include "core/record_json.h"

namespace hv {

// The helper follows the field's type: optional fields take the _or_null forms, so their key is
// present even without a figure. A field added to LlmEstimate reaches the output only when it is
// added here too.
Json to_json(const LlmEstimate& l) {
  return Json::object()
      .add("llmPrefillToks", Json::number_or_null(l.llmPrefillToks))
      .add("llmDecodeToks8B", Json::number_or_null(l.llmDecodeToks8B))
      .add("llmDecodeToks70B", Json::number_or_null(l.llmDecodeToks70B))
      .add("llmModel", Json::string(l.llmModel))
      .add("llmMethod", Json::string(l.llmMethod))
      .add("llmFormula", Json::string(l.llmFormula))
      .add("llmPrefillGflops", Json::number_or_null(l.llmPrefillGflops))
      .add("llmDecodeBandwidthGBs", Json::number_or_null(l.llmDecodeBandwidthGBs))
      .add("llmDecodeBufferBytes", Json::integer_or_null(l.llmDecodeBufferBytes))
      .add("llmDecodePoints", json_list(l.llmDecodePoints,
                                        [](const DecodePoint& p) {
                                          // A point without a bandwidth keeps its entry, with null
                                          // for the figure.
                                          return Json::object()
                                              .add("bytes", Json::integer(p.bytes))
                                              .add("bandwidthGBs", Json::number_or_null(p.bandwidthGBs))
                                              .add("method", Json::string(p.method));
                                        }))
      .add("llmPrefillShapes", json_list(l.llmPrefillShapes,
                                         [](const PrefillShape& s) {
                                           return Json::object()
                                               .add("promptTokens", Json::integer(s.promptTokens))
                                               .add("gemmGflops", Json::number_or_null(s.gemmGflops))
                                               .add("prefillToks", Json::number_or_null(s.prefillToks))
                                               .add("method", Json::string(s.method));
                                         }))
      .add("llmPrefillUnavailableReason", Json::string_or_null(l.llmPrefillUnavailableReason))
      .add("llmDecodeUnavailableReason", Json::string_or_null(l.llmDecodeUnavailableReason));
}

}  // namespace hv
