// The renewal operations: one contract renewed from its page, the campaigns that renew many at
// once, and the proposals they write. Their queries sit under the "contract" family, which the
// live stream marks stale when a contract or a campaign changes.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type Campaign = Schemas["RenewalCampaign"];
export type CampaignStatus = Schemas["RenewalCampaignStatus"];
export type Proposal = Schemas["RenewalProposal"];
export type ProposalStatus = Schemas["RenewalProposalStatus"];
export type CampaignInput = Schemas["RenewalCampaignInput"];
export type CampaignPreview = Schemas["RenewalCampaignPreview"];
export type RenewInput = Schemas["RenewInput"];

const PAGE = 50;

const key = (marinaId: string, ...rest: unknown[]) => ["contract", marinaId, "renewals", ...rest];

export function useCampaigns(api: Api, marinaId: string, status: CampaignStatus | undefined, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "campaigns", status, cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/renewal-campaigns", {
          params: { path: { marinaId }, query: { status, cursor, limit: PAGE } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useCampaign(api: Api, marinaId: string, campaignId: string) {
  return useQuery({
    queryKey: key(marinaId, "campaign", campaignId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}", { params: { path: { marinaId, campaignId } } })),
  });
}

export function useCampaignProposals(
  api: Api,
  marinaId: string,
  campaignId: string,
  status: ProposalStatus | undefined,
  cursor: string | undefined,
) {
  return useQuery({
    queryKey: key(marinaId, "proposals", campaignId, status, cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}/proposals", {
          params: { path: { marinaId, campaignId }, query: { status, cursor, limit: PAGE } },
        }),
      ) as Promise<Schemas["RenewalProposalPage"]>,
    placeholderData: keepPreviousData,
  });
}

/** The address of the campaign's proposals as CSV, for a download link. */
export function proposalsCsvUrl(marinaId: string, campaignId: string, status: ProposalStatus | undefined): string {
  const q = new URLSearchParams({ format: "csv" });
  if (status) q.set("status", status);
  return `/api/admin/v1/marinas/${marinaId}/renewal-campaigns/${campaignId}/proposals?${q.toString()}`;
}

function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["contract", marinaId] });
  };
}

export function useCreateCampaign(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: CampaignInput) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/renewal-campaigns", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateCampaign(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { campaign: Campaign; patch: Schemas["RenewalCampaignPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}", {
          params: { path: { marinaId, campaignId: v.campaign.id }, header: { "If-Match": ifMatch(v.campaign.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export type CampaignStep = "preview" | "launch" | "close" | "discard";

/** One step of a campaign's life: preview, launch, close or discard, under the version shown. */
export function useCampaignStep(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: async (v: { campaign: Campaign; step: CampaignStep }): Promise<Campaign> => {
      const params = {
        path: { marinaId, campaignId: v.campaign.id },
        header: { "If-Match": ifMatch(v.campaign.version) },
      };
      return action.run(async (k) => {
        const header = { ...params.header, "Idempotency-Key": k };
        switch (v.step) {
          case "preview": {
            const r = await call(
              api.POST("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}/preview", { params: { ...params, header } }),
            );
            qc.setQueryData(key(marinaId, "preview", v.campaign.id), r);
            return r.campaign;
          }
          case "launch":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}/launch", { params: { ...params, header } }));
          case "close":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}/close", { params: { ...params, header } }));
          case "discard":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/renewal-campaigns/{campaignId}/discard", { params: { ...params, header } }));
        }
      });
    },
    onSuccess: (c) => qc.setQueryData(key(marinaId, "campaign", c.id), c),
    onSettled: invalidate,
  });
}

/** The totals of the last preview made in this tab, when there was one. */
export function useLastPreview(marinaId: string, campaignId: string): CampaignPreview | undefined {
  return useQuery<CampaignPreview>({
    queryKey: key(marinaId, "preview", campaignId),
    queryFn: () => Promise.reject(new Error("a preview is made by its action")),
    enabled: false,
    staleTime: Infinity,
  }).data;
}

export type ProposalStep = "send" | "accept" | "decline" | "include";

/** One decision on a proposal; decline takes an optional reason, include a required one. */
export function useProposalStep(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { proposal: Proposal; step: ProposalStep; reason?: string; plan?: Schemas["PlanChoice"] }): Promise<Proposal> =>
      action.run((k) => {
        const params = {
          path: { marinaId, proposalId: v.proposal.id },
          header: { "Idempotency-Key": k, "If-Match": ifMatch(v.proposal.version) },
        };
        switch (v.step) {
          case "send":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/renewal-proposals/{proposalId}/send", { params }));
          case "accept":
            return call(
              api.POST("/api/admin/v1/marinas/{marinaId}/renewal-proposals/{proposalId}/accept", { params, body: v.plan ? { plan: v.plan } : {} }),
            );
          case "decline":
            return call(
              api.POST("/api/admin/v1/marinas/{marinaId}/renewal-proposals/{proposalId}/decline", {
                params,
                body: v.reason ? { reason: v.reason } : {},
              }),
            );
          case "include":
            return call(
              api.POST("/api/admin/v1/marinas/{marinaId}/renewal-proposals/{proposalId}/include", { params, body: { reason: v.reason ?? "" } }),
            );
        }
      }),
    onSettled: invalidate,
  });
}

/** The contract's version, for the If-Match of its renewal. */
export function useContractVersion(api: Api, marinaId: string, contractId: string, enabled: boolean) {
  return useQuery({
    queryKey: ["contract", marinaId, "renewals", "contract-version", contractId],
    queryFn: async () => {
      const c = await call(
        api.GET("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}", { params: { path: { marinaId, contractId } } }),
      );
      return { version: c.version, code: c.code, status: c.status, ends_on: c.ends_on };
    },
    enabled,
  });
}

export function useRenewContract(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contractId: string; version: number; input: RenewInput }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/renew", {
            params: { path: { marinaId, contractId: v.contractId }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.version) } },
            body: v.input,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The marina's price lists, to pick the one a renewal is priced with. */
export function usePriceLists(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["pricing", marinaId, "renewals", "price-lists"],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/price-lists", { params: { path: { marinaId } } })),
    staleTime: 60_000,
  });
}
