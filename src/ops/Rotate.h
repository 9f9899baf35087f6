// The free helpers of "rotate": degrees to radians, the mapping of one output pixel, and the
// Gaussian weights it uses (open to tests, which check the fast way against the exact one).
#ifndef PIXMILL_ROTATE_H
#define PIXMILL_ROTATE_H

#include "image/TargaImage.h"

// degrees * 3.14159 / 180, formed in double and rounded to single precision once.
float DegreesToRadians(float degrees);
// Output pixel (x, y) of the source turned by the angle (radians): the four bytes written to
// destination.
void rotmap(int x, int y, float radians, const TargaImage& source, unsigned char* destination);

// The weights of one neighbourhood as "rotate" computes them, from the float offsets of its
// five columns and three rows to the source position: weights[3 * i + j] is
// float(exp(-2 column[i]^2) * exp(-2 row[j]^2) / (0.25 * 6.28318f)), the exponentials and the
// rest in double.  Returns how many of the 15 were not certain from the fast exponential and
// were computed with the library's exp.
int Gauss_Weights(const float column[5], const float row[3], float weights[15]);
// The fast exponential the weights start from: e^x within 2^-40 relative for |x| <= 300, NaN
// for any other x.
double Fast_Gauss_Exp(double x);
// When set, every weight is computed with the library's exp (tests use it); off by default.
bool& Exact_Weights_Forced();

#endif
