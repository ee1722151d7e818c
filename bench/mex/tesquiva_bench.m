% tesquiva against Octave's own way of doing the same: insert zeros on the
% result grid, pad by indexing, conv2, crop. 512^2 and 1024^2 into twice
% their size (step [2 2]), 5 x 5 binomial filter scaled for interpolation.
1;
rand ('seed', 1);
b = [1 4 6 4 1] / 8;
F = b' * b;

function R = octave_expand (I, F, rule)
  U = zeros (2 * size (I));
  U(1:2:end, 1:2:end) = I;
  h = floor (size (F) / 2);
  P = U(pyramid_index (rows (U), rows (F) - 1 - h(1), h(1), rule), ...
        pyramid_index (columns (U), columns (F) - 1 - h(2), h(2), rule));
  R = conv2 (P, F, 'valid');  % cropped to the result
end

for n = [512 1024]
  I = rand (n);
  Z = zeros (2 * n);
  t_copy = bench_time (@() kelvane_copy (Z), 9);
  for rule = {'reflect1', 'circular'}
    r = rule{1};
    want = octave_expand (I, F, r);
    got = tesquiva (I, F, r, [2 2]);
    assert (max (abs (got(:) - want(:))) < 1e-12);
    t_base = bench_time (@() octave_expand (I, F, r), 9);
    t = bench_time (@() tesquiva (I, F, r, [2 2]), 9);
    printf ('tesquiva %s, %d^2 to %d^2\n', r, n, 2 * n);
    bench_ratio (sprintf ('tesquiva %s %d^2', r, n), t, 'zero insertion + padding + conv2 + crop', t_base);
    fprintf ('  floor (copy module, result size): %.3gx the time of zero insertion + padding + conv2 + crop\n', ...
             t_copy / t_base);
  end
end
