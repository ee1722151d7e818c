% nordavix against the Octave form, one column of B at a time:
% C(:, j) = max (A .* B(:, j), [], 1)'. A and B 2000 x 500.
1;
randn ('seed', 1);
A = randn (2000, 500);
B = randn (2000, 500);
function C = octave_maxprod (A, B)
  C = zeros (columns (A), columns (B));
  for j = 1:columns (B)
    C(:, j) = max (A .* B(:, j), [], 1)';
  end
end
assert (isequal (nordavix (A, B), octave_maxprod (A, B)));
t_base = bench_time (@() octave_maxprod (A, B), 3);
t = bench_time (@() nordavix (A, B), 3);
bench_ratio ('nordavix 2000x500 by 2000x500', t, 'max (A .* B(:, j)) per column', t_base);
