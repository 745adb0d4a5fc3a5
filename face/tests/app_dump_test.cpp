// Detection object, debug dumps: the frame images and the result file
// under the storage root, and frames that go on when dumping fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app_test_support.h"
#include "camera_test_support.h"

namespace {

using fdtest::App;

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Dumps, FramesAreDumpedUnderTheStorageRootIntoAFolderTheyCreate) {
  camtest::ScopedStorageRoot root;
  camtest::ScopedProperty dump("vendor.debug.camera.fd.detail.dump", "1");
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.Init();
  const std::string result = root.Map("/sdcard/fddata/fd_result.txt");
  ASSERT_TRUE(Exists(result));  // created, empty, by the init
  EXPECT_EQ(Read(result), "");
  ASSERT_TRUE(a.Frame({{40, 40, 90, 90}}));
  ASSERT_TRUE(a.Frame({{42, 40, 92, 90}}));
  const std::string frame1 = root.Map("/sdcard/fddata/fd_frame_0001_640x480.raw");
  ASSERT_TRUE(Exists(frame1));
  EXPECT_EQ(Read(frame1).size(), 640u * 480 * 2);
  EXPECT_TRUE(Exists(root.Map("/sdcard/fddata/fd_frame_0002_640x480.raw")));
  const std::string text = Read(result);
  EXPECT_NE(text.find("=================== frameCount:1, facenum:1 =====================\n"),
            std::string::npos);
  EXPECT_NE(text.find("frame[2] ForceFDMode = 0, ae_stable = 1, direction = 4\n"), std::string::npos);
  EXPECT_NE(text.find("face[0] pos = 336, 320, 736, 720\n"), std::string::npos);
  EXPECT_NE(text.find("face[0] id = 1\n"), std::string::npos);
  EXPECT_NE(text.find("----------------\n"), std::string::npos);
  // A new init starts the count and the result file again.
  a.det->FDVTInit(&a.init);
  EXPECT_EQ(Read(result), "");
  EXPECT_EQ(a.app->Dumper.frameCount, 0);
}

TEST(Dumps, AnUnwritableFolderCostsOnlyTheDump) {
  camtest::ScopedStorageRoot root;
  // A file where the dump folder should be.
  const std::string sdcard = root.Map("/sdcard");
  std::ofstream(sdcard) << "x";
  camtest::ScopedProperty dump("vendor.debug.camera.fd.detail.dump", "1");
  camtest::ScopedProperty log("vendor.debug.camera.fd.detail.log", "1");
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.Init();
  camtest::LogCapture cap;
  ASSERT_TRUE(a.Frame({{40, 40, 90, 90}}));
  EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
  EXPECT_EQ(cap.Count("Can't open file to save RAW Image", 'D'), 1u);
  EXPECT_EQ(cap.Count("Can't open file to save fd result", 'D'), 1u);
}

}  // namespace
