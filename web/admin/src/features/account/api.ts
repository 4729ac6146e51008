// The account operations: the signed-in user, sign-in, sign-out, password reset, TOTP, profile.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type Me = Schemas["Me"];
export type MeMarina = Schemas["MeMarina"];

export const meQuery = (api: Api) =>
  queryOptions({
    queryKey: ["me"],
    queryFn: () => call(api.GET("/api/admin/v1/auth/me")),
    staleTime: 60_000,
  });

export function useMe(api: Api) {
  return useQuery(meQuery(api));
}

export function login(api: Api, body: Schemas["LoginRequest"]) {
  return call(api.POST("/api/admin/v1/auth/login", { body }));
}

export function useLogout(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => call(api.POST("/api/admin/v1/auth/logout", { body: {} })),
    onSettled: () => qc.clear(),
  });
}

export function requestPasswordReset(api: Api, email: string) {
  return call(api.POST("/api/admin/v1/auth/password-reset/request", { body: { email } }));
}

export function confirmPasswordReset(api: Api, token: string, newPassword: string) {
  return call(api.POST("/api/admin/v1/auth/password-reset/confirm", { body: { token, new_password: newPassword } }));
}

export function enrollTotp(api: Api) {
  return call(api.POST("/api/admin/v1/auth/totp/enroll"));
}

export function confirmTotp(api: Api, code: string) {
  return call(api.POST("/api/admin/v1/auth/totp/confirm", { body: { code } }));
}

export function disableTotp(api: Api, password: string, code: string) {
  return call(api.POST("/api/admin/v1/auth/totp/disable", { body: { password, code } }));
}

export function useUpdateMe(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["MePatch"]) => call(api.PATCH("/api/admin/v1/auth/me", { body })),
    onSuccess: (me) => qc.setQueryData(["me"], me),
  });
}
