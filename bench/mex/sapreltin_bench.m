% sapreltin on a 128^3 grid against the same operator and its inverse by
% cofactors, vectorised in Octave.
1;
function K = cofactor_inverses (a, b, X, Y, Z)
  [k, j, i] = ndgrid (0:X - 1, 0:Y - 1, 0:Z - 1);
  t1 = 2 * pi * k / X; t2 = 2 * pi * j / Y; t3 = 2 * pi * i / Z;
  c1 = 2 * cos (t1); c2 = 2 * cos (t2); c3 = 2 * cos (t3);
  s1 = sin (t1); s2 = sin (t2); s3 = sin (t3);
  d = -2 * (a + 4 * b);
  p = d + (a + 2 * b) * c1 + b * (c2 + c3);
  s = d + (a + 2 * b) * c2 + b * (c1 + c3);
  u = d + (a + 2 * b) * c3 + b * (c1 + c2);
  q = -(a + b) * s1 .* s2; r = -(a + b) * s1 .* s3; t = -(a + b) * s2 .* s3;
  c11 = s .* u - t .^ 2; c12 = r .* t - q .* u; c13 = q .* t - s .* r;
  D = p .* c11 + q .* c12 + r .* c13;
  K = cat (4, c11, c12, c13, p .* u - r .^ 2, q .* r - p .* t, p .* s - q .^ 2) ./ D;
  K(repmat (abs (D) < 1e-15, [1 1 1 6])) = 0;
end
t_base = bench_time (@() cofactor_inverses (1.3, 0.7, 128, 128, 128), 3);
t = bench_time (@() sapreltin (1.3, 0.7, 128, 128, 128), 3);
bench_ratio ('sapreltin', t, 'vectorised cofactor inverses', t_base);
