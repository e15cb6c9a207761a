#pragma once

#include <QString>

// The expected intensity at a place from a quake's magnitude and hypocentral
// distance, by the attenuation relations (short axis) of China's seismic
// ground-motion zoning map: I = A + B*M + C*lg(R + R0).
enum class IntensityZone {
    EasternStrong,    // 东部强震区
    ModerateStrong,   // 中强地震活动区 (also outside China)
    Xinjiang,         // 新疆地区
    QinghaiTibet,     // 青藏地区
};

// The zone of an epicentre from its province (a Chinese province name such
// as "四川省" or "新疆维吾尔自治区"; empty outside China): the plateau parts of
// Sichuan, Gansu and Yunnan (west of 103° E) count as Qinghai-Tibet.
IntensityZone EewIntensityZone(const QString &province, double lon);

// Clamped to 0..12 and rounded to one decimal.
double EewExpectedIntensity(double magnitude, double hypoDistanceKm, IntensityZone zone);

// The degree 1..12 (I..XII) of an intensity: rounded, at least I.
int EewIntensityDegree(double intensity);
// "I" .. "XII"; empty outside 1..12.
QString EewRomanDegree(int degree);
// The GB/T 17742-2020 words of a degree: "无感" (I) .. "山川易景" (XII).
QString EewIntensityWords(int degree);
// "#rrggbb" of a degree.
QString EewIntensityColour(int degree);
