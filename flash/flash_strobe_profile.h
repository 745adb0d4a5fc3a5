// Strobe profile: energy of each strobe duty and step.
#pragma once

#include <stdio.h>

#include "flash_algo.h"
#include "flash_util.h"

namespace NS3A {

class FlashAlgStrobeProfileM {
 public:
  // Largest counts the text reader accepts (after clamping).
  static constexpr int kMaxDutyTicks = 1600;
  static constexpr int kMaxStepTicks = 8;

  FlashAlgStrobeProfileM();
  virtual ~FlashAlgStrobeProfileM();
  FlashAlgStrobeProfileM(const FlashAlgStrobeProfileM&) = delete;
  FlashAlgStrobeProfileM& operator=(const FlashAlgStrobeProfileM&) = delete;

  void Copy(FlashAlgStrobeProfile* src);
  // 0 after reading; -1 when the file cannot be opened or is malformed
  // (the profile is then unchanged).
  int ReadFlashProfile(const char* path);
  // The same from an open text stream.
  int ReadFlashProfileStream(FILE* fp);
  int ReadFromMem(void* image, int version);
  // 0 when `image` holds `size` bytes of a profile image whose counts are
  // in range and match that size and whose energies are finite, else -1.
  static int CheckImage(const void* image, int size);
  int WriteToMem(void* image);
  int CalBinSize();
  float calMaxEng();
  void calPreFlashEng();
  float getMaxEng() const { return m_maxEng; }
  float getPreFlashEng() const { return m_preFlashEng; }
  void setPreFlashEng(int duty);
  float EstimateFlashEng(int duty, int step);
  // Duty tick of a duty index, indexed like EstimateFlashEng; 0 without ticks.
  int DutyTickAt(int duty) const;
  // Entries that the duty, energy and tick tables all hold.
  int DutyEntryCount() const;
  int EstimateFlashMean(int duty, int step);
  int MapFlashDutyStep(int eng, int* duty, int* step, FlashAlgStrobeLim* lim, double* outEng);
  int MapFlashDutyStepUpDn(int eng, int* upDuty, int* upStep, int* dnDuty, int* dnStep,
                           FlashAlgStrobeLim* lim, double* dnEng, double* upEng);

  // Tracked allocation of the profile's tables.
  void AddAdr(void* address, const char* label) { m_memList.AddAdr(address, label); }
  int RemoveAdr(void* address) { return m_memList.RemoveAdr(address); }
  void dlt(void* address) { m_memList.dlt(address); }
  float* nwFloat(int n, const char* label);
  void* nwPointer(int n, const char* label);

  float m_maxEng = 0;
  float m_preFlashEng = 0;
  FlashAlgStrobeProfile pf;
  FlashMemTracker m_memList;

 private:
  void FreeTables();
  // Number of entries of the energy table.
  int EngCount() const;
  // Normalised energy (0 to 1000) of one table value.
  float Normalise(float x) const;
};

}  // namespace NS3A
