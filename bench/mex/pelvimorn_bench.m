% pelvimorn: 10^6 points of a 128^3 single volume under the Rohde transform,
% against the transform and interpn in Octave.
1;
V = single (rand (128, 128, 128) * 200);
n = 1e6;
pts = [1 + 126 * rand(1, n); 1 + 126 * rand(1, n); 1 + 126 * rand(1, n)];
p = [0.5, -0.3, 0.2, 0.02, -0.01, 0.015, 1e-3, -1e-3, 5e-4, 1e-6, -1e-6, 2e-6, 1e-6, -1e-6, 2];
c = cos (p(4:6)); s = sin (p(4:6));
R = [c(2)*c(3), c(2)*s(3), s(2);
     -s(1)*s(2)*c(3) - c(1)*s(3), -s(1)*s(2)*s(3) + c(1)*c(3), s(1)*c(2);
     -c(1)*s(2)*c(3) + s(1)*s(3), -c(1)*s(2)*s(3) - s(1)*c(3), c(1)*c(2)];
function out = baseline (V, pts, R, p)
  m = R * pts + p(1:3)';
  a = m(1, :); b = m(2, :); z = m(3, :); w = p(7:14);
  m(2, :) -= w(1)*a + w(2)*b + w(3)*z + w(4)*a.*b + w(5)*a.*z + w(6)*b.*z + w(7)*(a.^2 - b.^2) ...
             + w(8)*(2*z.^2 - a.^2 - b.^2);
  out = single (interpn (V, m(1, :), m(2, :), m(3, :), 'linear', 0));
end
dv = double (V);
t_base = bench_time (@() baseline (dv, pts, R, p), 5);
t = bench_time (@() pelvimorn (V, pts, p), 5);
bench_ratio ('pelvimorn (volume and points passed)', t, 'transform + interpn', t_base);
pelvimorn (V, pts, p);
t = bench_time (@() pelvimorn ([], [], p), 5);
bench_ratio ('pelvimorn (stored, empty re-call)', t, 'transform + interpn', t_base);
