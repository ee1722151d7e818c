% sebrando: a volume warped by a displacement, trilinear with the closed rule;
% outside, the volume's first element.
1;

vol = reshape (sin ((1:8*7*6) / 5) * 20 + (1:8*7*6) / 30, 8, 7, 6);
z = zeros (size (vol));
assert (sebrando (vol, z, z, z), vol);

% Against interpn: voxel (k, j, i) (0-based) reads (k - d1, j - d2, i - d3);
% bounds are inside (closed rule) as they are for interpn.
d1 = 1.5 * randn (size (vol)); d2 = 1.5 * randn (size (vol)); d3 = randn (size (vol));
d1(1) = 0; d2(1) = 0; d3(1) = 0;            % on the first voxel itself
d1(2) = 1; d2(2) = 0; d3(2) = 0;            % exactly on the lower bound
d1(end) = 0; d2(end) = 0; d3(end) = -1e-9;  % just beyond the upper bound
[k, j, i] = ndgrid (0:7, 0:6, 0:5);
ref = interpn (vol, k + 1 - d1, j + 1 - d2, i + 1 - d3, 'linear', vol(1));
d1(3) = NaN;  % outside (kept out of interpn, which does not return on NaN)
ref(3) = vol(1);
got = sebrando (vol, d1, d2, d3);
assert (size (got), size (vol));
assert (got, ref, 1e-12);
assert (got(end), vol(1));
assert (nnz (got == vol(1)) > 10 && nnz (got != vol(1)) > 100);
% Displacements may carry more elements (only the volume's count is read).
assert (sebrando (vol, [d1(:); 5], d2, [d3(:); 1; 2]), got);

refusals = {
  @() sebrando (vol, z, z), 'sebrando needs four arguments: vol, d1, d2, d3.'
  @() sebrando (vol(:, :, 1), z, z, z), 'vol must be a 3-D array.'
  @() sebrando (single (vol), z, z, z), 'vol must be a real double array.'
  @() sebrando (vol, z(1:end-1), z, z), 'd1 must be a real double array with as many elements as vol.'
  @() sebrando (vol, z, single (z), z), 'd2 must be a real double array with as many elements as vol.'
  @() sebrando (vol, z, z, []), 'd3 must be a real double array with as many elements as vol.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'sebrando', refusals{k, 2});
end
disp PASS
