// Static mathematics of the tractography library: densities on the sphere and
// their special functions, the process-wide random stream with the direction
// samplers that draw from it, and small vector and matrix utilities.
//
// The random stream is the C library's rand(): every sampler below draws from
// it in a fixed order, so one srand() seed and one sequence of calls give one
// set of results.
#pragma once

#include "Vector3.h"

#include <tnt_array1d.h>
#include <tnt_array2d.h>
#include <tnt_array2d_utils.h>

#include <vector>

class DTIMath {
 public:
  // ----- densities and special functions -----------------------------------

  // Normaliser of the two-concentration (FB5) density: (1/4pi) times the
  // integral over the sphere of exp(k1 x1^2 + k2 x2^2), so normFB5(0, 0) ~ 1.
  // Illegal concentrations (k2 > 0 or k1 > k2) print a message and give 0; a
  // series that does not converge gives +infinity, so that the density using
  // it is -infinity (a forbidden direction) rather than an end of the run.
  static double normFB5(double k1, double k2);
  // The integral itself (BINGC) by mode 1 (power series), 2 (k1 large) or 3
  // (both large), with the gradient d1[2] and Hessian d2[4] of its logarithm.
  // nterms: the term limit of modes 2 and 3 (at most 8 are used); mode 1
  // writes the term count it used.
  static double normFB5(double k1, double k2, double* d1, double* d2, int mode, int* nterms);

  // Log FB5 density of x about axes e1, e2. Never +infinity: a normaliser that
  // is 0 or not a number makes the density -infinity.
  static double logFB5PDF(const Vector3<float>& x, const Vector3<float>& e1,
                          const Vector3<float>& e2, double k1, double k2);
  static double logFB5PDF(const Vector3<float>& x, const Vector3<float>& e1,
                          const Vector3<float>& e2, double k1, double k2, double logC);
  // c: cosine to the axis.
  static double logWatsonPDF(double c, double k);
  // Watson-shaped on the side of the axis (c > 0), flat on the other side.
  static double logUPSpherePDF(double c, double k);

  // Kummer's confluent hypergeometric function 1F1(a; b; x).
  static double hyper1F1(double a, double b, double x, double tol);
  static double gammln(double x);
  // I(nu+1)(x) / I(nu)(x).
  static double besrat(double nu, double x, double tol);
  // exp(-2 sqrt(x)) I0(2 sqrt(x)).
  static double bstrs0(double x);

  // Normal density restricted to [mean, bound] and its logarithm.
  static double normPDF(double x, double mean, double sd, double bound);
  static double lognormPDF(double x, double mean, double sd, double bound);
  // Angular spread as a function of the linearity cl.
  static double getStdParker(double cl);
  static double normCWatson(double k);
  // n! from a table of 0! to 99!; beyond it computed the same way; NaN for n < 0.
  static double factorial(int n);
  // 0 when k < 0 or k > n; NaN for n < 0.
  static double nchoosek(int n, int k);

  // ----- random numbers --------------------------------------------------------

  static void initRNG(int id, unsigned int seed);  // srand(id + seed)
  static void initRNG(int id);                     // srand(id + time(NULL))
  // rand() / RAND_MAX: uniform in [0, 1], both ends possible.
  static double randzeroone();
  static double randn(double mean, double sd);
  static double randn();
  static double randRice(double mean, double sd);
  static void randn3(double out[3]);
  static double pdf_randn3(const double x[3]);
  // A separate shuffled generator (Bays-Durham shuffle of rand()).
  static void pf_srand(long seed);
  static long pf_rand();

  // Replaces the source of raw draws (rand() by default) and returns the old
  // one; for tests that count or script draws.
  using RandSource = int (*)();
  static RandSource setRandSource(RandSource source);

  // ----- directions ----------------------------------------------------------

  static Vector3<float> rand_point_sphere();
  static void rand_point_sphere_strat(std::vector<Vector3<float>>& out, unsigned n);
  static Vector3<float> rand_point_cone(const Vector3<float>& axis, double minAngle,
                                        double maxAngle);
  static void rand_point_cone_strat(std::vector<Vector3<float>>& out, unsigned n,
                                    const Vector3<float>& axis, double minAngle, double maxAngle);
  // v turned away by theta towards azimuth phi; the zero vector stays zero.
  static Vector3<float> perturbVector(const Vector3<float>& v, double theta, double phi);
  // The direction samplers refuse a draw that has no density to follow (a
  // concentration that is not a number or not finite, an FB5 normaliser that
  // is infinite or not a number): the result is then a vector of NaNs, taken
  // after two draws as a uniform direction would be. The FB5 draw takes
  // k1 <= k2 <= 0; k1 = 0 is uniform whatever k2 is.
  static Vector3<float> randWatsonVector(const Vector3<float>& axis, double k);
  static Vector3<float> randFB5Vector(const Vector3<float>& e1, const Vector3<float>& e2,
                                      const Vector3<float>& e3, double k1, double k2, double logA);
  static Vector3<float> randFB5Vector(const Vector3<float>& e1, const Vector3<float>& e2,
                                      const Vector3<float>& e3, double k1, double k2);
  // With probability 1/(2 1F1(1/2; 3/2; k)) uniform on the half facing away
  // from the axis, else Watson folded onto the half facing it.
  static Vector3<float> randUPSphereVector(const Vector3<float>& axis, double k);

  // The two draws above prepared once for their axes and concentrations: what
  // depends on those alone (the axis's angles, the envelope's constants, the
  // FB5 envelope's own Watson draw) is computed at construction, and every
  // draw() takes the same draws, in the same order, and gives the same
  // direction to the bit as randWatsonVector / randFB5Vector with the same
  // values. For callers that draw about one density many times (the FB5
  // rejection loop, a voxel visited again).
  class WatsonSampler {
   public:
    WatsonSampler() = default;
    WatsonSampler(const Vector3<float>& axis, double k);
    Vector3<float> draw() const;

   private:
    Vector3<float> m_axis;
    double m_k = 0;
    double m_theta0 = 0, m_phi0 = 0;  // the axis's Camino angles
    double m_girdleD = 0, m_girdleAtanD = 0;  // k < 0
    double m_expK = 0;                        // 0 < k <= 700
  };
  class FB5Sampler {
   public:
    FB5Sampler() = default;
    FB5Sampler(const Vector3<float>& e1, const Vector3<float>& e2, const Vector3<float>& e3, double k1,
               double k2, double logA);
    // Draws until the envelope's draw is accepted, however long that takes.
    Vector3<float> draw() const;
    // The same draws, at most maxAttempts of them (0: no bound). False, with
    // out unchanged, when every one was rejected: the concentrations or axes
    // leave too little of the density under the envelope to be drawn from.
    bool draw(Vector3<float>& out, unsigned long maxAttempts) const;

   private:
    enum class Kind { Uniform, Refused, Rejection };
    Kind m_kind = Kind::Uniform;
    Vector3<float> m_e1, m_e2, m_axis;
    double m_k1 = 0, m_k2 = 0, m_logA = 0;
    double m_kW = 0, m_lnF = 0, m_M = 0, m_lnM = 0;
    WatsonSampler m_envelope;
  };

  // ----- vector and matrix utilities -------------------------------------------

  static Vector3<float> cross(const Vector3<float>& a, const Vector3<float>& b);
  // Angle between the axes, in [0, pi/2].
  static double angle(const Vector3<float>& a, const Vector3<float>& b);
  static Vector3<float> tangent2axis(const Vector3<float>& v);
  // Two vectors perpendicular to v; for the zero vector p1 and p2 stay as they were.
  static void getPerpVectors(const Vector3<float>& v, Vector3<float>& p1, Vector3<float>& p2);
  static Vector3<float> rotateVectorAboutAxis(const Vector3<float>& v, const Vector3<float>& axis,
                                              double angle);
  // Plain: theta the elevation above the x-y plane, phi the azimuth.
  static void convertSphToEuc(Vector3<float>& out, double theta, double phi, double r);
  static void convertEucToSph(const Vector3<float>& v, double& theta, double& phi, double& r);
  // Camino: theta the polar angle from +z, phi the azimuth.
  static void convertSphToEucCamino(Vector3<float>& out, double theta, double phi, double r);
  static void convertEucToSphCamino(const Vector3<float>& v, double& theta, double& phi, double& r);
  static double COS(double x);
  // Parameter t of p0 + t (p1 - p0) on the plane through q with normal n;
  // 1000 for a line parallel to the plane.
  static double computeLinePlaneIntersection(const double p0[3], const double p1[3],
                                             const double n[3], const double q[3]);
  static bool linesIntersect(const double a[2], const double b[2], const double c[2],
                             const double d[2]);
  // Eigenvector of the eigenvalue of largest absolute value (lower index on ties).
  static Vector3<float> getMajorEigenvector(const TNT::Array2D<float>& m);
  // The same, decomposed in double precision (the older library's tensors).
  static Vector3<float> getMajorEigenvector(const TNT::Array2D<double>& m);
  static TNT::Array2D<double> eye(int n);
  static TNT::Array2D<double> make_matrix(double m00, double m01, double m02, double m10,
                                          double m11, double m12, double m20, double m21,
                                          double m22);
  static TNT::Array2D<double> inv2(const TNT::Array2D<double>& m);
  // Matrix exponential of a 2x2 matrix; any other shape throws
  // std::invalid_argument ("Expm can only handle 2x2 square matrices!").
  static TNT::Array2D<double> expm(const TNT::Array2D<double>& m);
  // Matrices in one block with row-pointer tables (free with the matching free_).
  static float** f2matrix(int a, int b);
  static void free_f2matrix(float** m);
  static float**** f4matrix(int a, int b, int c, int d);
  static void free_f4matrix(float**** m);
};

// Normal deviates by Marsaglia's polar method (two draws a try; the second
// deviate of the pair is discarded).
class randn_generator {
 public:
  static double get(double mean, double sd);
  static double get(double mean, double sd, int seed);  // srand(seed) first
  static double pf_get(double mean, double sd);         // on the shuffled generator
};

// n! as a floating-point product (1 for n <= 1).
double factorial_compute(int n);
