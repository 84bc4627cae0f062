/*
 * Holds read_upload_document to two golden uploads and to altered copies of them. The golden texts
 * must be read into the expected summary; the altered ones must be refused with a message that
 * tells where the text went wrong. A body starts in payload_golden, is edited by replaced, and is
 * padded with scene_entries where a list has to be too long. Messages are compared by fragment, so
 * the tests fix the wording but leave out most column numbers.
 */
#include "server/upload_document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hv::server {
namespace {

// The upload documents the program's own encoder is held to.
std::string payload_golden(const std::string& name) {
  // A file that cannot be opened gives an empty text, not an error here; the test then fails where
  // the document is read or a fragment is looked for.
  std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/../upload/golden/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // Drops a single final newline, so the text ends at its closing brace and the cases that append
  // bytes put them directly behind the document.
  if (text.ends_with("\n")) text.pop_back();
  return text;
}

// `n` entries of the scene list, each a legal scene.
std::string scene_entries(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Every entry ends in a comma, so the result is only valid JSON in front of an entry that is
    // already in the list. Put it right after the opening bracket of a list that is not empty.
    out += R"({"name":"Lighting","width":1920,"height":1080,"resolution":"1080p","avg":1,"low1":1,)"
           R"("p99FrameTimeMs":1,"clockMHz":1,"thermalState":"unknown"},)";
  }
  return out;
}

// Changes the first match only, so `from` must be long enough to single out the member that is
// meant. A fragment that is missing fails the test, as the unchanged body would otherwise be tried
// in place of the altered one. ADD_FAILURE is used because the fatal assertions cannot stand in a
// function that returns a value.
std::string replaced(std::string body, std::string_view from, std::string_view to) {
  const size_t at = body.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "fragment not in the body: " << from;
  return at == std::string::npos ? body : body.replace(at, from.size(), to);
}

TEST(UploadDocument, ReadsWhatTheProgramWrites) {
  auto complete = read_upload_document(payload_golden("payload_complete.json"));
  ASSERT_TRUE(complete) << complete.error();
  const UploadSummary& s = complete->summary;
  EXPECT_EQ(s.schema, 2u);
  EXPECT_EQ(s.appVersion, "2.0");
  EXPECT_EQ(s.testVersion, "4");
  EXPECT_EQ(s.machineId, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(s.nonce, "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(s.seedId, "qs_00112233445566778899aabbccddeeff");
  EXPECT_EQ(s.runDurationSeconds, 287.25);
  ASSERT_EQ(s.headline.size(), 12u);
  // The headline is an ordered list, so the place of a score counts as well as its name and value.
  EXPECT_EQ(s.headline[4], (std::pair<std::string, double>{"fp16", 122000.0}));
  EXPECT_EQ(output_hash(complete->document, "cpuAes"), "ae");
  EXPECT_EQ(output_hash(complete->document, "inferenceInt8"), std::nullopt);

  // Members left out, null figures; scores of sections that did not run are
  // not ranked.
  auto bare = read_upload_document(payload_golden("payload_bare.json"));
  ASSERT_TRUE(bare) << bare.error();
  std::vector<std::string> ranked;
  // Only names and their order are compared. The GPU and frame rate scores must be missing
  // altogether here, not present with a zero.
  for (const auto& [name, value] : bare->summary.headline) ranked.push_back(name);
  EXPECT_EQ(ranked, (std::vector<std::string>{"cpuSingle", "cpuMulti", "cpuScale", "ramRead", "ramWrite", "ramCopy"}));
}

TEST(UploadDocument, RefusesWhatTheProgramNeverWrites) {
  // This text is accepted as it stands, which the test above shows, so a refusal below comes from
  // the one change made to it. When the golden file changes, the fragments here have to follow it.
  const std::string good = payload_golden("payload_complete.json");
  struct Case {
    std::string body;
    std::string error;  // the start of the message
  };
  // Several cases sit one step past a limit: 257 bytes against 256, 65 against 64, and 4294967296,
  // which is 2 to the power 32 and so one more than a u32 holds. One added scene makes 19, as the
  // golden list already has the full 18. 1e308 still fits a double and is refused by the range of
  // its field, while 1e999 fits none and already fails as a number, so that message names no
  // field. The NUL byte needs an explicit length, since a plain literal would end before it.
  const Case cases[] = {
      {"[2,\"2.0\"]", "`upload`: invalid type: sequence, expected struct UploadPayload at line 1 column 9"},
      {replaced(good, R"("vmDetected":false,)", R"("vmDetected":false,"vmDetected":true,)"),
       "`preflight`: duplicate field `vmDetected` at line 1 column "},
      {replaced(good, R"({"schema":2,)", R"({"schema":2,"schema":2,)"), "`upload`: duplicate field `schema` at"},
      {replaced(good, R"("cpuAes":"ae")", R"("cpuAes":"ae","cpuAes":"ae")"),
       "`outputHashes`: duplicate field `cpuAes` at"},
      // Members the table does not know are refused, never stored.
      {replaced(good, R"({"schema":2,)", R"({"future":{"a":1},"schema":2,)"), "`upload`: unknown field `future` at"},
      {replaced(good, R"("cpuSingle":51.2,)", R"("cpuSingle":51.2,"cpuDouble":1,)"),
       "`scores`: unknown field `cpuDouble` at"},
      {replaced(good, R"("fpsInstancing1080pAvg":600.3)", R"("fpsInstancing720pAvg":600.3)"),
       "`scores`: unknown field `fpsInstancing720pAvg` at"},
      // Figures outside what any machine measures.
      {replaced(good, R"("cpuSingle":51.2,)", R"("cpuSingle":1.7976931348623157e308,)"),
       "`scores.cpuSingle`: 1.7976931348623157e308 is outside 0 to 1000000000 (no score of one machine"},
      {replaced(good, R"("cpuSingle":51.2,)", R"("cpuSingle":-51.2,)"), "`scores.cpuSingle`: -51.2 is outside 0 to"},
      {replaced(good, R"("cpuSingle":51.2,)", R"("cpuSingle":1e999,)"), "number overflow parsing '1e999' at line 1 column "},
      {replaced(good, R"("runDurationSeconds":287.25)", R"("runDurationSeconds":1e308)"),
       "`runDurationSeconds`: 1e308 is outside 0 to 86400 (a run ends within its seed's lifetime"},
      {replaced(good, R"("fpsInstancing1080pAvg":600.3)", R"("fpsInstancing1080pAvg":-1)"),
       "`scores.fpsInstancing1080pAvg`: -1 is outside 0 to 1000000"},
      {replaced(good, R"("seconds":5.1,"flagged":true})", R"("seconds":-5.1,"flagged":true})"),
       "`kernelStats.cpuSingle.seconds`: -5.1 is outside"},
      // Texts and lists no longer than the run that wrote them.
      {replaced(good, R"("os":"Linux")", R"("os":")" + std::string(257, 'x') + "\""),
       "`os`: a text of 257 bytes, longer than the 256 allowed at"},
      {replaced(good, R"("cpuAes":"ae")", R"("cpuAes":")" + std::string(3000, 'a') + "\""),
       "`outputHashes.cpuAes`: a text of 3000 bytes, longer than the 2048 allowed"},
      {replaced(good, R"("cpuAes":"ae")", "\"" + std::string(65, 'k') + R"(":"ae")"),
       "`outputHashes`: a name of 65 bytes, longer than the 64 allowed"},
      {replaced(good, R"("fpsScenes":[)", R"("fpsScenes":[)" + scene_entries(1)),
       "`fpsScenes`: 19 entries, more than the 18 allowed at"},
      {replaced(good, R"("name":"Instancing","width":1920)", R"("name":"Tessellation","width":1920)"),
       "`fpsScenes[0].name`: no scene is called \"Tessellation\" at"},
      {replaced(good, R"("resolution":"1080p","avg":600.25)", R"("resolution":"8K","avg":600.25)"),
       "`fpsScenes[0].resolution`: no resolution is called \"8K\" at"},
      {good + std::string("\0", 1) + "{}", "NUL byte in the text at line 1 column "},
      {good + " {}", "at line 1 column "},
      {replaced(good, R"("gpuCores":"",)", ""), "`upload`: missing field `gpuCores` at line 1 column "},
      {replaced(good, R"("os":"Linux")", R"("os":null)"), "`os`: invalid type: null, expected a string at"},
      {replaced(good, R"("backgroundCpuPercent":2)", R"("backgroundCpuPercent":4294967296)"),
       "`backgroundCpuPercent`: invalid value: integer `4294967296`, expected u32 at"},
      {replaced(good, R"("ramGB":64)", R"("ramGB":-64)"), "`ramGB`: invalid value: integer `-64`, expected u64 at"},
      {replaced(good, R"("vmDetected":false)", R"("vmDetected":0)"),
       "`preflight.vmDetected`: invalid type: integer `0`, expected a boolean at"},
      {replaced(good, R"("width":1920,"height":1080,"resolution":"1080p","avg":600.25)",
                R"("width":"1920","height":1080,"resolution":"1080p","avg":600.25)"),
       "`fpsScenes[0].width`: invalid type: string \"1920\", expected u32 at"},
      {replaced(good, R"("cpuAes":"ae")", R"("cpuAes":1)"),
       "`outputHashes.cpuAes`: invalid type: integer `1`, expected a string at"},
      {replaced(good, R"("seconds":5.1,"flagged":true})", R"("seconds":5.1})"),
       "`kernelStats.cpuSingle`: missing field `flagged` at"},
      {replaced(good, R"("fpsInstancing1080pAvg":600.3)", R"("fpsInstancing1080pAvg":"600.3")"),
       "`scores.fpsInstancing1080pAvg`: invalid type: string \"600.3\", expected f64 at"},
      {replaced(good, R"("llmDecodeBufferBytes":4000000000)", R"("llmDecodeBufferBytes":4e9)"),
       "`llm.llmDecodeBufferBytes`: invalid type: floating point `4e9`, expected u64 at"},
      {replaced(payload_golden("payload_bare.json"), R"("fpsScenes":[])", R"("fpsScenes":[[]])"),
       "`fpsScenes[0]`: invalid type: sequence, expected struct fpsScenes at"},
      {replaced(good, "Samsung SSD", "Samsung \xff SSD"), "invalid string: ill-formed UTF-8 byte"},
  };
  // An accepted body ends the whole test, because there is no error to read from it; a wrong
  // message is only recorded and the next case still runs.
  for (const Case& c : cases) {
    auto doc = read_upload_document(c.body);
    ASSERT_FALSE(doc) << c.error;
    // The fragment may stand anywhere in the message. Most cases stop before the column, which
    // would shift with any edit of the golden text.
    EXPECT_NE(doc.error().find(c.error), std::string::npos) << c.error << "\n  got: " << doc.error();
  }
}

// Bodies built to cost the most: the tree stops at the size of the largest
// legal document instead of holding every value sent.
TEST(UploadDocument, ManySmallValuesStopAtTheLargestLegalDocument) {
  // 95000 members with unknown names. The first of them would be reason enough to refuse the body,
  // so a message about the number of values shows that the limit is met before names are judged.
  std::string members = R"({"schema":2)";
  for (int i = 0; i < 95000; ++i) members += fmt::format(R"(,"m{}":0)", i);
  members += "}";
  std::string scenes = payload_golden("payload_complete.json");
  // Each added scene is legal by itself and holds nine values, so 6800 of them bring 61200. The
  // body must fail on that amount and not on the limit of 18 scenes, which is a different message.
  scenes = replaced(scenes, R"("fpsScenes":[)", R"("fpsScenes":[)" + scene_entries(6800));
  for (const std::string& body : {members, scenes}) {
    auto doc = read_upload_document(body);
    ASSERT_FALSE(doc);
    // The fragment carries no number, so the limit can move without a change here.
    EXPECT_NE(doc.error().find(" values at line 1 column "), std::string::npos) << doc.error();
  }
}

// A null figure is legal where a wrong type is not. The null duration is read as no value, and the
// null score drops out of the headline, so cpuMulti moves up to the front instead of following an
// empty cpuSingle.
TEST(UploadDocument, AcceptsNullFigures) {
  const std::string good = payload_golden("payload_complete.json");
  std::string body = replaced(good, R"("runDurationSeconds":287.25)", R"("runDurationSeconds":null)");
  body = replaced(body, R"("cpuSingle":51.2,)", R"("cpuSingle":null,)");
  auto doc = read_upload_document(body);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->summary.runDurationSeconds, std::nullopt);
  EXPECT_EQ(doc->summary.headline.front().first, "cpuMulti");
}

}  // namespace
}  // namespace hv::server
