% vendaro: a volume resampled onto rotated in-plane slices, each element the
% mean of its sub-positions, against averaged interpn.
1;

function out = reference (vol, n, scaleFac, rot, trans, badval)
  a = scaleFac(1, :); r = scaleFac(2, :);
  m = max ([r, 0]);
  D = ceil (m ./ a);  % along in-plane x, y and the slices
  [K, J, I] = ndgrid (1:n(2), 1:n(1), 1:n(3));
  total = zeros (size (K));
  bad = false (size (K));
  dims = size (vol);
  for s = 0:D(3) - 1
    for t = 0:D(1) - 1
      for u = 0:D(2) - 1
        Ii = I - (1 - 1 / D(3)) / 2 + s / D(3);
        Jj = J - (1 - 1 / D(1)) / 2 + t / D(1);
        Kk = K - (1 - 1 / D(2)) / 2 + u / D(2);
        q = [Jj(:) / a(1), Kk(:) / a(2), Ii(:) / a(3)]';
        p = (rot * q + trans(:)) .* r(:);
        % p(1) runs along the volume's second dimension, p(2) along its first.
        inside = p(2, :) >= 1 & p(2, :) < dims(1) & p(1, :) >= 1 & p(1, :) < dims(2) ...
                 & p(3, :) >= 1 & p(3, :) < dims(3);
        v = interpn (vol, p(2, :), p(1, :), p(3, :), 'linear', 0);
        total(:) = total(:) + v(:);
        bad(:) = bad(:) | ! inside(:);
      end
    end
  end
  out = total / prod (D);
  out(bad) = badval;
end

vol = reshape (cos ((1:20*24*16) / 37) * 50 + (1:20*24*16) / 100, 20, 24, 16);
ang = 0.3;
rot = [cos(ang), -sin(ang), 0; sin(ang), cos(ang), 0; 0, 0.1, 1];
trans = [4 -1 2];

% Unit rates: one sub-position per element, interpn itself.
n = [9 8 6];  % NxI, NyI, NzI
got = vendaro (vol, n(1), n(2), n(3), ones (2, 3), rot, trans);
assert (size (got), [n(2) n(1) n(3)]);
ref = reference (vol, n, ones (2, 3), rot, trans, 0);
assert (got, ref, 1e-10);
assert (nnz (ref) > 0.5 * numel (ref));

% Volume sampled twice as finely: 2 x 2 x 2 sub-positions averaged.
rates = [1 1 1; 2 2 2];
got = vendaro (vol, n(1), n(2), n(3), rates, rot, trans, -3);
ref = reference (vol, n, rates, rot, trans, -3);
assert (got, ref, 1e-10);
assert (any (got(:) == -3) && any (got(:) != -3));
% Unequal rates: factors ceil(m / a) differ per axis.
rates = [1 0.5 2; 3 2 1.5];
assert (vendaro (vol, n(1), n(2), n(3), rates, rot, trans, -3), reference (vol, n, rates, rot, trans, -3), 1e-10);

% One sub-position outside makes the whole element badval. Element (1, 1, 1)
% at volume rates 2 has sub-positions K = 0.75 and 1.25; shifted by -0.3 they
% land at volume rows 0.9 (outside) and 1.9, while its centre (1.4) is inside.
rates = [1 1 1; 2 2 2];
one = vendaro (vol, 1, 1, 1, rates, eye (3), [1 -0.3 1], -9);
assert (one, -9);
assert (reference (vol, [1 1 1], rates, eye (3), [1 -0.3 1], -9), -9);
assert (vendaro (vol, 1, 1, 1, rates, eye (3), [1 -0.2 1], -9), ...
        reference (vol, [1 1 1], rates, eye (3), [1 -0.2 1], -9), 1e-12);
assert (vendaro (vol, 1, 1, 1, rates, eye (3), [1 -0.2 1], -9) != -9);
% badval only when there are exactly eight arguments.
assert (vendaro (vol, 1, 1, 1, rates, eye (3), [1 -0.3 1], -9, 5), 0);
% Sizes are truncated; zero gives an empty result.
assert (size (vendaro (vol, 2.9, 3.1, 0, ones (2, 3), rot, trans)), [3 2 0]);

refusals = {
  @() vendaro (vol, 2, 2, 2, ones (2, 3), rot), 'vendaro needs at least seven arguments.'
  @() vendaro (vol(:, :, 1), 2, 2, 2, ones (2, 3), rot, trans), 'vol must be a 3-D array.'
  @() vendaro (single (vol), 2, 2, 2, ones (2, 3), rot, trans), 'vol must be a real double array.'
  @() vendaro (vol, [], 2, 2, ones (2, 3), rot, trans), 'NxI must be a real double scalar.'
  @() vendaro (vol, 2, -1, 2, ones (2, 3), rot, trans), 'NyI must be a size of at least 0.'
  @() vendaro (vol, 2, 2, NaN, ones (2, 3), rot, trans), 'NzI must be a size of at least 0.'
  @() vendaro (vol, 2, 2, 2, ones (3, 2), rot, trans), 'scaleFac must be a real double 2 x 3 array.'
  @() vendaro (vol, 2, 2, 2, ones (1, 6), rot, trans), 'scaleFac must be a real double 2 x 3 array.'
  @() vendaro (vol, 2, 2, 2, [1 0 1; 1 1 1], rot, trans), 'scaleFac rates must be finite and positive.'
  @() vendaro (vol, 2, 2, 2, [1 1 1; 1 1 0], rot, trans), 'scaleFac rates must be finite and positive.'
  @() vendaro (vol, 2, 2, 2, [1 1 1; NaN 1 1], rot, trans), 'scaleFac rates must be finite and positive.'
  @() vendaro (vol, 2, 2, 2, [1 Inf 1; 1 1 1], rot, trans), 'scaleFac rates must be finite and positive.'
  @() vendaro (vol, 2, 2, 2, [1 1 -1; 1 1 1], rot, trans), 'scaleFac rates must be finite and positive.'
  @() vendaro (vol, 2, 2, 2, [1e-3 1e-3 1e-3; 1 1 1], rot, trans), 'scaleFac asks for more than 2^20 sub-positions per element.'
  @() vendaro (vol, 2, 2, 2, ones (2, 3), rot(1:2, 1:2), trans), 'rot must be a real double 3 x 3 array.'
  @() vendaro (vol, 2, 2, 2, ones (2, 3), rot, trans(1:2)), 'trans must be a real double array of three elements.'
  @() vendaro (vol, 2, 2, 2, ones (2, 3), rot, int8 (trans)), 'trans must be a real double array of three elements.'
  @() vendaro (vol, 2, 2, 2, ones (2, 3), rot, trans, 'x'), 'badval must be a real double scalar.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'vendaro', refusals{k, 2});
end
% 2^20 sub-positions exactly are allowed.
assert (size (vendaro (vol, 1, 1, 1, [1 1 0.25; 64 64 64], eye (3), [1 1 1])), [1 1]);
assert_mex_error (@() vendaro (vol, 1, 1, 1, [1 0.99 0.25; 64 64 64], eye (3), [1 1 1]), ...
                  'vendaro', 'scaleFac asks for more than 2^20 sub-positions per element.');

help = capture_output ('vendaro');
assert (help, ["inp = vendaro(vol, NxI, NyI, NzI, scaleFac, rot, trans, <badval>)\n", ...
               "\n  vol: volume anatomy data (3D array)\n", ...
               "  NxI, NyI, NzI: size of the vendaro\n", ...
               "  scaleFac: sampling rates (first row: vendaro; second: volume)\n", ...
               "  rot:  3x3 rotation matrix\n", ...
               "  trans:  1x3 translation matrix\n", ...
               "  badval (opt.): returned for points outside volume (default=0)\n"]);
disp PASS
