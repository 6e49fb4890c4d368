// Measurement helpers for the resampler's quality tests: conversion of whole signals through the
// exported interface, least-squares tone fits and band powers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resample_test {

// Converts a whole interleaved 16-bit signal through InitFilter/Flow/Drain/Stop (in-process).
// Fails the current test (and returns what it has) on any error code.
std::vector<int16_t> ConvertAll(int mode, int inRate, int outRate, int channels,
                                const std::vector<int16_t>& input);

// One channel of an interleaved signal, as doubles in full-scale units (1.0 = 32768).
std::vector<double> Channel(const std::vector<int16_t>& interleaved, int channels, int which);

struct ToneFit {
    std::vector<double> amplitudes;  // per frequency, full-scale units
    double signalPower = 0;          // power of the fitted tones
    double residualPower = 0;        // power of what the fit leaves
};

// Least-squares fit of DC plus a cosine and sine per frequency over x[begin, end).
ToneFit FitTones(const std::vector<double>& x, double rate, const std::vector<double>& freqs,
                 size_t begin, size_t end);

// Power of x between f0 and f1 Hz (Welch estimate, Hann windows of 4096 with half overlap),
// as a density per Hz.
double BandDensity(const std::vector<double>& x, double rate, double f0, double f1);

double Power(const std::vector<double>& x, size_t begin, size_t end);
double Db(double powerRatio);

// Reads a raw signed 16-bit little-endian file; empty when it cannot be read.
std::vector<int16_t> ReadRaw16(const std::string& path);
// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);
// A fresh folder for a test's files.
std::string ScratchDir(const std::string& name);

}  // namespace resample_test
