// Measures flash captures of dim-room scenes under the pre-flash policies:
// subject error in EV against the object's target, clipped share, capture
// exposure and duty. Run by hand (the library logs on standard error):
//   build/release/flash/flash_policy_bench 2>/dev/null
#include <cstdio>
#include <memory>

#include "tests/flash_room.h"

namespace {

using namespace flashtest;

// These scenes are measured under every table and preference set.
const RoomKind kRooms[] = {RoomKind::Portrait,   RoomKind::DarkCoat, RoomKind::GreyJumper,
                           RoomKind::WhiteShirt, RoomKind::Wall,     RoomKind::FarRoom};

// Prints one result line; the columns match the header printed in main.
void Row(const char* what, const Room& room, const RoomShot& s) {
  std::printf(
      "%-11s %-16s %d+%d %4d %7d %5d %3d %d %d %5.0f %+6.2f %+6.2f %+6.2f %6.1f %5.2f (%4.2f-%4.2f)\n", what,
      RoomName(room.kind()), s.aeFrames, s.pureFrames, s.firstPureSat, s.cap.exp, s.cap.iso, s.cap.duty,
      s.lowRef, s.estState, s.target, s.errEv, s.trueErrEv, s.predictedErrEv, s.clippedShare * 100,
      s.coefRatio, s.coefRatioMin, s.coefRatioMax);
}

}  // namespace

// Each table, preference set and scene gets a fresh FlashAlgM, so no state carries between rows. A
// second pass repeats a subset of the scenes with ShootRoom's last argument false.
int main() {
  const struct {
    RoomTable table;
    const char* name;
  } tables[] = {{RoomTable::Iso100, "ISO 100 table (100 us .. 10 s)"},
                {RoomTable::Phone, "phone table (ISO 100 to 33 ms, then ISO up to 6400)"}};
  const struct {
    RoomPrefs prefs;
    const char* name;
  } prefsList[] = {{RoomPrefs::Stepping, "step"},
                   {RoomPrefs::Defaults, "default"},
                   {RoomPrefs::SteppingRepeat, "step+rep"},
                   {RoomPrefs::NoFiveEv, "policy1"}};
  Profile profile;
  for (const auto& t : tables) {
    std::printf("\n%s; room: 18 %% grey at %.0f needs %d us x ISO %d\n", t.name, kGreyY, kRoomExp, kRoomIso);
    std::printf("%-11s %-16s %-3s %4s %7s %5s %3s %s %s %5s %6s %6s %6s %6s %s\n", "prefs", "scene", "fr",
                "sat", "exp", "iso", "dty", "L", "S", "tgt", "errEV", "trueEV", "predEV", "clip%",
                "pureCoef/true");
    for (const auto& p : prefsList) {
      for (RoomKind k : kRooms) {
        Room room(k);
        auto obj = std::make_unique<FlashAlgM>(0);
        ConfigureRoom(obj.get(), profile, t.table, p.prefs);
        RoomShot shot;
        // A series that does not finish is reported and gets no row.
        if (!ShootRoom(obj.get(), room, profile, &shot)) {
          std::printf("%s %s: series not completed\n", p.name, RoomName(k));
          continue;
        }
        Row(p.name, room, shot);
      }
    }
    // Pre-flash frames that equal the ambient frames: the strobe did not fire.
    for (const auto& p : prefsList) {
      for (RoomKind k : {RoomKind::Portrait, RoomKind::GreyJumper, RoomKind::Wall, RoomKind::FarRoom}) {
        Room room(k);
        auto obj = std::make_unique<FlashAlgM>(0);
        ConfigureRoom(obj.get(), profile, t.table, p.prefs);
        RoomShot shot;
        // In this pass a series that does not finish is skipped without a line.
        if (!ShootRoom(obj.get(), room, profile, &shot, false)) continue;
        char what[32];
        // The label is the preference name with "/nf" appended, cut to 31 characters.
        std::snprintf(what, sizeof(what), "%s/nf", p.name);
        Row(what, room, shot);
      }
    }
  }
  // These legends explain the preference names and the columns printed above.
  std::printf(
      "\nstep: cfgFlashPolicy 0, repeat frame off (the unit tests); default: setDefaultPreferences alone "
      "(cfgFlashPolicy 5); step+rep: cfgFlashPolicy 0, repeat frame on; policy1: cfgFlashPolicy 1, repeat "
      "frame on; /nf: the pre-flash did not fire (pre-flash frames equal the ambient ones)\n");
  std::printf(
      "fr: ambient+pre-flash frames; sat: blocks >= 920 in the first pre-flash frame; L: low-reflectance "
      "flag; S: estState;\nerrEV: subject mean of clipped pixels against the target; trueEV: before "
      "clipping; predEV: the object's prediction; clip%%: subject pixels at 1023\n");
  return 0;
}
