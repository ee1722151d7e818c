% sapreltin: per discrete Fourier frequency the inverse of the linear-elastic
% operator, against inv of the 3 x 3 matrices.
1;

function L = operator (a, b, t1, t2, t3)
  % Lyy at (2,2), Lzz at (3,3).
  d = @(own, o1, o2) -2 * (a + 4 * b) + (a + 2 * b) * 2 * cos (own) + b * (2 * cos (o1) + 2 * cos (o2));
  L = [d(t1, t2, t3), -(a + b) * sin(t1) * sin(t2), -(a + b) * sin(t1) * sin(t3);
       0, d(t2, t1, t3), -(a + b) * sin(t2) * sin(t3);
       0, 0, d(t3, t1, t2)];
  L = triu (L) + triu (L, 1)';
end

a = 1.3; b = 0.7;
X = 4; Y = 5; Z = 6;
K = sapreltin (a, b, X, Y, Z);
assert (size (K), [X Y Z 6]);
worst = 0;
for i = 0:Z - 1
  for j = 0:Y - 1
    for k = 0:X - 1
      got = squeeze (K(k + 1, j + 1, i + 1, :))';
      L = operator (a, b, 2 * pi * k / X, 2 * pi * j / Y, 2 * pi * i / Z);
      if (abs (det (L)) < 1e-15)
        assert (got, zeros (1, 6));
        continue;
      end
      M = inv (L);
      want = [M(1, 1), M(1, 2), M(1, 3), M(2, 2), M(2, 3), M(3, 3)];
      worst = max (worst, max (abs (got - want)) / max (abs (want)));
    end
  end
end
assert (worst < 1e-12, 'relative error %g', worst);
% The zero frequency has no inverse.
assert (squeeze (K(1, 1, 1, :))', zeros (1, 6));
% Where t2 differs from t3 the placement of Lyy and Lzz matters: the other
% placement inverts a different matrix.
L = operator (a, b, 2 * pi / X, 2 * pi / Y, 4 * pi / Z);
swapped = L; swapped(2, 2) = L(3, 3); swapped(3, 3) = L(2, 2);
assert (abs (inv (swapped)(1, 1) - K(2, 2, 3, 1)) > 1e-6);

% A single point: the zero frequency alone.
assert (sapreltin (1, 1, 1, 1, 1), zeros (1, 1, 1, 6));
% Sizes are truncated; any real numeric scalar class is read.
assert (size (sapreltin (1, 1, 2.7, int32 (3), single (1.2))), [2 3 1 6]);
assert (isequal (sapreltin (int8 (2), 1, 3, 2, 2), sapreltin (2, 1, 3, 2, 2)));

refusals = {
  @() sapreltin (1, 1, 4, 5), 'Five inputs required!'
  @() sapreltin (1, 1, 4, 5, 6, 7), 'Five inputs required!'
  @() sapreltin ([1 2], 1, 4, 5, 6), 'Arg 1 must be a real numeric scalar.'
  @() sapreltin (1, 1i, 4, 5, 6), 'Arg 2 must be a real numeric scalar.'
  @() sapreltin (1, 1, 'x', 5, 6), 'Arg 3 must be a real numeric scalar.'
  @() sapreltin (1, 1, 4, [], 6), 'Arg 4 must be a real numeric scalar.'
  @() sapreltin (1, 1, 4, 5, true), 'Arg 5 must be a real numeric scalar.'
  @() sapreltin (1, 1, 0.9, 5, 6), 'Arg 3 (a grid size) must be at least 1.'
  @() sapreltin (1, 1, 4, -5, 6), 'Arg 4 (a grid size) must be at least 1.'
  @() sapreltin (1, 1, 4, 5, NaN), 'Arg 5 (a grid size) must be at least 1.'
  @() sapreltin (1, 1, Inf, 5, 6), 'Grid too large.'
  @() sapreltin (1, 1, 2^40, 2^40, 6), 'Grid too large.'
  % 6 * 2^60 elements fit a 64-bit count, but their 3 * 2^64 bytes wrap to 0:
  % refused before the host is asked, never an empty array written into.
  @() sapreltin (1, 1, 2^20, 2^20, 2^20), 'Grid too large.'
  @() sapreltin (1, 1, 2^30, 2^30, 1), 'Grid too large.'  % 2^66 bytes
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'sapreltin', refusals{k, 2});
end
% A size that can be represented but not had (3 * 2^43 bytes) is the host's own
% error, and Octave carries on.
try
  sapreltin (1, 1, 2^13, 2^13, 2^13);
  error ('a grid of 3 * 2^43 bytes was made');
catch err
  assert (! isempty (strfind (err.message, 'failed to allocate')), err.message);
end
assert (size (sapreltin (1, 1, 2, 2, 2)), [2 2 2 6]);
disp PASS
