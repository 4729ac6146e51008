import { Alert, Container, Paper, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";

export function BookingHome({ api, slug }: { api: Api; slug: string | undefined }) {
  const { t } = useTranslation();
  const marina = useQuery({
    queryKey: ["public-marina", slug],
    enabled: slug !== undefined,
    queryFn: () => call(api.GET("/api/public/v1/{slug}", { params: { path: { slug: slug! } } })),
    retry: false,
  });
  useDocumentTitle([t("booking.title"), marina.data?.name]);
  return (
    <Container size="sm" py="xl" component="main">
      <Stack gap="md">
        {marina.isPending && slug !== undefined ? (
          <Skeleton h={36} w="60%" />
        ) : marina.data ? (
          <Title order={1}>{marina.data.name}</Title>
        ) : (
          <Title order={1}>{t("booking.title")}</Title>
        )}
        {(marina.isError || slug === undefined) && <Alert color="red" variant="light">{t("booking.notFound")}</Alert>}
        {marina.data && (
          <Paper withBorder p="xl" radius="md">
            <Text c="gray.7">{t("booking.opensHere")}</Text>
          </Paper>
        )}
      </Stack>
    </Container>
  );
}
