// The text forms of a deck entry: its play channels as users type them (counted from 1), the
// record format and sample format read from the editor's texts, and the one-line description
// for logs and debugging.
#include <cstdio>
#include <cstdlib>

#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomTimeText.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

// A typed channel number counted from 1 as a channel counted from 0, held within -1 ... 512;
// text that is no number counts as 0.
int16 ChannelFromText(const char* text) {
  // Parsed as long long so that the limits below apply before the value is narrowed to int16;
  // strtoll itself stops at the ends of its range for longer numbers.
  const long long number = strtoll(text, nullptr, 10);
  if (number <= 0) return -1;
  // 512 gives 511, the last real channel; 513 and everything above give 512, one past it. The
  // limit also bounds the length of a typed run.
  if (number > TAPELOOM_NUM_PLAY_CHANNELS + 1) return TAPELOOM_NUM_PLAY_CHANNELS;
  return static_cast<int16>(number - 1);
}

// The question mark can appear, because SetPlayChannelsFromString stores whatever mode it is
// given.
char ChannelModeLetter(int32 mode) {
  switch (mode) {
    case TAPELOOM_CHANNEL_MODE_AUTOMATIC:
      return 'p';
    case TAPELOOM_CHANNEL_MODE_FIXED:
      return 'U';
    case TAPELOOM_CHANNEL_MODE_BLOCK:
      return 'b';
    default:
      return '?';
  }
}

korvel::String TimeText(int64 samples) { return TapeloomTimeToString(samples, 0); }

}  // namespace

uint8 TapeloomDeckEntry::GetBitWidthFromString(const korvel::String& text, uint8 defaultCode) {
  const korvel::String lower = text.ToLowerCase();
  // The order of the tests decides when several match: "32 bit float" is taken as float because
  // "fl" is looked for before "32".
  if (lower.IndexOf("fl") >= 0) return TAPELOOM_BIT_WIDTH_FLOAT;
  if (lower.IndexOf("32") >= 0) return TAPELOOM_BIT_WIDTH_32;
  if (lower.IndexOf("24") >= 0) return TAPELOOM_BIT_WIDTH_24;
  if (lower.IndexOf("16") >= 0) return TAPELOOM_BIT_WIDTH_16;
  if (lower.IndexOf("8") >= 0) return TAPELOOM_BIT_WIDTH_8;
  return defaultCode;
}

uint8 TapeloomDeckEntry::GetFileFormatFromString(const korvel::String& text, uint8 defaultCode) {
  const korvel::String lower = text.ToLowerCase();
  if (lower.IndexOf("aiff") >= 0) return TAPELOOM_FILE_FORMAT_AIFF;
  if (lower.IndexOf("wav") >= 0) return TAPELOOM_FILE_FORMAT_WAV;
  return defaultCode;
}

korvel::String TapeloomDeckEntry::GetPlayChannelsAsString() const {
  const uint32 n = playChannels.GetNumItems();
  korvel::String text;
  if (n == 0) return text;
  text = korvel::String("%1").Arg(static_cast<int32>(playChannels[0]) + 1);
  // Only the ends of a run are written, so the direction must be remembered between items.
  // Channels 0,1,2,5,4,3,7 start as "1", gain "-3,6" when 5 breaks the upward run, then "-4,8"
  // when 7 breaks the downward one: "1-3,6-4,8".
  int direction = 0;  // 1 upward run, -1 downward run, 0 none
  for (uint32 i = 1; i < n; i++) {
    const int32 p = playChannels[i - 1];
    const int32 c = playChannels[i];
    bool continues = false;
    // Placeholders never join a run: -1 followed by 0 is written "0,1", although the two are
    // neighbours in number.
    if (p >= 0 && c >= 0) {
      // The second item of a run fixes its direction; from then on only steps the same way
      // continue it.
      if (direction == 0 && (c == p + 1 || c == p - 1)) {
        direction = (c == p + 1) ? 1 : -1;
        continues = true;
      } else if (direction != 0 && c == p + direction) {
        continues = true;
      }
    }
    if (continues) {
      // No later item will close a run that reaches the end of the list, so its last channel is
      // written here.
      if (i == n - 1) text += korvel::String("-%1").Arg(c + 1);
    } else {
      if (direction != 0) {
        // Closes the run with the previous channel, then writes the current one, which may begin a
        // run of its own.
        text += korvel::String("-%1,%2").Arg(p + 1).Arg(c + 1);
      } else {
        text += korvel::String(",%1").Arg(c + 1);
      }
      direction = 0;
    }
  }
  return text;
}

void TapeloomDeckEntry::SetPlayChannelsFromString(const korvel::String& text, uint32 mode) {
  channelMode = static_cast<int32>(mode);
  playChannels.Clear();
  korvel::StringTokenizer tokens(text.Cstr(), ", \t");
  for (const char* t = tokens.GetNextToken(); t != nullptr; t = tokens.GetNextToken()) {
    korvel::StringTokenizer numbers(t, "-");
    bool first = true;
    int16 previous = 0;
    for (const char* w = numbers.GetNextToken(); w != nullptr; w = numbers.GetNextToken()) {
      const int16 c = ChannelFromText(w);
      if (first) {
        (void)AddPlayChannel(c);
        first = false;
      } else {
        // The run starts after previous, which is in the list already: "6-4" adds channel 5 as its
        // first number, then 4 and 3 here. With equal ends, as in "4-4", the loop does not run.
        const int16 step = (c > previous) ? 1 : -1;
        // The step points towards c and moves by one, so k meets c exactly. Channels the list
        // already holds are passed over by AddPlayChannel, so overlapping runs such as "1-3,2-5"
        // give each channel once.
        for (int16 k = previous; k != c;) {
          k = static_cast<int16>(k + step);
          (void)AddPlayChannel(k);
        }
      }
      // Lets a further number carry on from here, so "1-3-5" gives the same channels as "1-5".
      previous = c;
    }
  }
}

korvel::String TapeloomDeckEntry::ToString(uint32 indent) const {
  korvel::String text = korvel::String().Pad(indent);
  // Only the enabled flag and the loop count pass through this buffer; texts of open length, such
  // as the argument, are appended directly.
  char buf[64];
  snprintf(buf, sizeof(buf), "Enabled=%i Type=", enabled ? 1 : 0);
  text += buf;
  text += GetActionDescription();
  text += " Sends=";
  text += ChannelModeLetter(channelMode);
  text += GetPlayChannelsAsString();
  text += " FileName=[";
  text += argument;
  text += "] Level=(";
  if (gainEnvelopes.IsValid()) {
    bool firstEnvelope = true;
    for (uint32 i = 0; i < gainEnvelopes->GetNumItems(); i++) {
      const TapeloomGainEnvelopeRef& env = (*gainEnvelopes)[i];
      // Null items are skipped, which is why the comma depends on firstEnvelope and not on i: a
      // null first item leaves no leading comma.
      if (!env.IsValid()) continue;
      if (!firstEnvelope) text += ", ";
      firstEnvelope = false;
      text += env->ToString(0);
    }
  }
  text += ") PlayAt=";
  text += TimeText(playAt);
  text += " FileOffset=";
  text += TimeText(fileOffset);
  text += " PlayLength=";
  // Negative values are markers here, not times, so they are shown as words.
  text += (playLength < 0) ? korvel::String("(FileLength)") : TimeText(playLength);
  text += " Loops=";
  if (loops < 0) {
    text += "(Infinite)";
  } else {
    snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(loops));
    text += buf;
  }
  text += " LoopStart=";
  // Loop start has no such marker text; a negative one is printed as a time, while
  // GetLoopingPlayLength counts it as 0.
  text += TimeText(loopStart);
  text += " LoopEnd=";
  text += (loopEnd < 0) ? korvel::String("(EndOfFile)") : TimeText(loopEnd);
  text += " LengthHint=";
  text += (lengthHint < 0) ? korvel::String("(None)") : TimeText(lengthHint);
  return text;
}

}  // namespace vexo
