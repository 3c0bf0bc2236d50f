#!/usr/bin/env python3
"""Checks a video for video sites with ffprobe: 1920x1080 at 60 fps, H.264 High in yuv420p, a
closed group of pictures every half second, the index at the front, AAC-LC stereo, and the
4:3 picture between black bars at the sides.

usage: video_check.py FILE.mp4     exit: 0 when every check passes, 1 otherwise
"""
import json
import struct
import subprocess
import sys

GOP = 30  # frames: half a second at 60 fps


def probe(path, *args):
    result = subprocess.run(['ffprobe', '-v', 'error', '-of', 'json', *args, path], check=True, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    return json.loads(result.stdout)


def top_level_boxes(path):
    """The names of the file's top-level MP4 boxes, in order."""
    names = []
    with open(path, 'rb') as f:
        while True:
            header = f.read(8)
            if len(header) < 8:
                return names
            size, name = struct.unpack('>I4s', header)
            if size == 1:
                size = struct.unpack('>Q', f.read(8))[0] - 8
            elif size == 0:
                names.append(name.decode('latin-1'))
                return names
            names.append(name.decode('latin-1'))
            f.seek(size - 8, 1)


def bar_and_picture_levels(path, frame):
    """The brightest luma of the left bar, the picture and the right bar in that frame."""
    gray = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-vf', f'select=eq(n\\,{frame}),format=gray',
                           '-frames:v', '1', '-f', 'rawvideo', '-'], stdin=subprocess.DEVNULL, capture_output=True,
                          check=True).stdout
    if len(gray) != 1920 * 1080:
        return -1, -1, -1
    rows = [gray[y * 1920:(y + 1) * 1920] for y in range(1080)]
    return (max(max(r[:240]) for r in rows), max(max(r[240:1680]) for r in rows), max(max(r[1680:]) for r in rows))


def main():
    path = sys.argv[1]
    failures = []

    def check(ok, what):
        print(('ok      ' if ok else 'FAILED  ') + what)
        if not ok:
            failures.append(what)

    info = probe(path, '-show_streams', '-show_format')
    video = [s for s in info['streams'] if s['codec_type'] == 'video']
    audio = [s for s in info['streams'] if s['codec_type'] == 'audio']
    check(len(video) == 1 and len(audio) == 1, f'one video and one sound stream ({len(video)}, {len(audio)})')
    if not video or not audio:
        return 1
    v, a = video[0], audio[0]
    check((v['width'], v['height']) == (1920, 1080), f'1920x1080 ({v["width"]}x{v["height"]})')
    check(v['r_frame_rate'] == '60/1' and v['avg_frame_rate'] == '60/1',
          f'60 fps ({v["r_frame_rate"]}, average {v["avg_frame_rate"]})')
    check(v['codec_name'] == 'h264' and v.get('profile') == 'High', f'H.264 High ({v["codec_name"]} {v.get("profile")})')
    check(v['pix_fmt'] == 'yuv420p', f'yuv420p ({v["pix_fmt"]})')
    check(a['codec_name'] == 'aac' and a.get('profile') == 'LC' and a['channels'] == 2,
          f'AAC-LC stereo ({a["codec_name"]} {a.get("profile")}, {a["channels"]} channels)')
    boxes = top_level_boxes(path)
    check('moov' in boxes and 'mdat' in boxes and boxes.index('moov') < boxes.index('mdat'),
          f'the index (moov) before the media (mdat): faststart ({" ".join(boxes)})')

    packets = probe(path, '-select_streams', 'v', '-show_entries', 'packet=pts,flags')['packets']
    keys = [i for i, p in enumerate(packets) if 'K' in p['flags']]
    expected = list(range(0, len(packets), GOP))
    check(keys == expected, f'a key frame every {GOP} frames ({len(keys)} key frames in {len(packets)} frames, '
                            f'first off the grid: {next((k for k, e in zip(keys, expected) if k != e), None)})')
    # Closed: no picture after a key frame in decoding order is shown before it.
    leading = 0
    for start, end in zip(keys, keys[1:] + [len(packets)]):
        key_pts = int(packets[start]['pts'])
        leading += sum(1 for p in packets[start + 1:end] if int(p['pts']) < key_pts)
    check(leading == 0, f'closed groups of pictures: no picture shown before its group\'s key frame ({leading})')

    left, picture, right = bar_and_picture_levels(path, len(packets) // 2)
    check(0 <= left <= 17 and 0 <= right <= 17, f'black bars left and right, 240 pixels each (brightest luma {left}, {right})')
    check(picture > 17, f'the picture between them is lit (brightest luma {picture})')
    print(f'{len(failures)} failed' if failures else 'the video passes every check')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
