#pragma once

namespace zorvi::streaming {

// The volume slider's position and the mute switch, and what they ask of the
// engine. Plain state: the window shows it and sends engineVolume() on.
class VolumeState {
public:
    static constexpr int kMinPosition = 0;
    static constexpr int kMaxPosition = 100;
    // One press of the volume up or down picture.
    static constexpr int kStep = 5;

    int position() const { return position_; }
    bool muted() const { return muted_; }

    // The slider moved; kept within the slider's range.
    void setPosition(int position);
    void mute() { muted_ = true; }
    void unmute() { muted_ = false; }

    // The position the volume up and down pictures move the slider to.
    int stepUp() const;
    int stepDown() const;

    // The channel's volume attribute: 0 while muted, otherwise the position
    // as a fraction of the full scale.
    float engineVolume() const;

private:
    int position_ = kMinPosition;
    bool muted_ = false;
};

}  // namespace zorvi::streaming
