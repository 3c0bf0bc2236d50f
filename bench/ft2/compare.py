#!/usr/bin/env python3
"""Renders each replay-rule module (and any XM files given) with quorvask-xm2wav under FastTracker 2's
rules and with openmpt123, and prints the spectral distance between the two per module, beside the
distance between two of openmpt123's own render settings (linear against nearest interpolation):
the closest the measure can tell renders apart.

  python3 bench/ft2/compare.py [--build build/linux] [--out DIR] [--rules ft2|show] [FILE.xm ...]
"""
import argparse
import os
import shutil
import subprocess
import sys


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f'compare.py: {" ".join(command)} failed: {result.stderr.strip()}')
    return result.stdout


def openmpt(module, wav, interpolation):
    """openmpt123 writes MODULE.wav beside the module; it is moved to `wav`."""
    run(['openmpt123', '--quiet', '--render', '--force', '--filter', str(interpolation), '--samplerate', '44100',
         '--no-float', module])
    os.replace(module + '.wav', wav)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(root, 'build', 'linux'))
    parser.add_argument('--out', default=os.path.join(root, 'build', 'ft2-compare'))
    parser.add_argument('--rules', default='ft2')
    parser.add_argument('files', nargs='*')
    args = parser.parse_args()
    tools = os.path.join(args.build, 'bin')
    for tool in ('quorvask-rule-modules', 'quorvask-xm2wav', 'quorvask-spectral-distance'):
        if not os.access(os.path.join(tools, tool), os.X_OK):
            sys.exit(f'compare.py: no {tool} in {tools} (build it first)')
    if shutil.which('openmpt123') is None:
        sys.exit('compare.py: openmpt123 is not installed')
    os.makedirs(args.out, exist_ok=True)
    run([os.path.join(tools, 'quorvask-rule-modules'), args.out])
    modules = sorted(os.path.join(args.out, f) for f in os.listdir(args.out) if f.endswith('.xm'))
    for f in args.files:
        copy = os.path.join(args.out, os.path.basename(f))
        shutil.copyfile(f, copy)
        if copy not in modules:
            modules.append(copy)

    def distance(a, b):
        return float(run([os.path.join(tools, 'quorvask-spectral-distance'), a, b]))

    print(f'{"module":32} {"quorvask":>9} {"floor":>7}  (dB; floor: openmpt123 linear against nearest)')
    for module in modules:
        name = os.path.basename(module)[:-3]
        ours = os.path.join(args.out, name + '.quorvask.wav')
        linear = os.path.join(args.out, name + '.openmpt.wav')
        nearest = os.path.join(args.out, name + '.openmpt-nearest.wav')
        run([os.path.join(tools, 'quorvask-xm2wav'), module, ours, '--rules', args.rules])
        openmpt(module, linear, 2)
        openmpt(module, nearest, 1)
        print(f'{name:32} {distance(ours, linear):9.2f} {distance(nearest, linear):7.2f}', flush=True)


if __name__ == '__main__':
    main()
