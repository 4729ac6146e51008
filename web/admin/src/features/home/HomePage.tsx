// The marina's home: its name, today's date, and the areas the user may open.
import { Card, SimpleGrid, Stack, Text, Title } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import type { ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";

export interface HomeArea {
  id: string;
  icon: ComponentType<{ size?: number; stroke?: number }>;
}

export function HomePage({
  marina,
  areas,
  timezone,
}: {
  marina: { name: string; slug: string };
  areas: readonly HomeArea[];
  timezone?: string;
}) {
  const { t, i18n } = useTranslation();
  const today = formatCivilDate(todayIn(timezone ?? "Europe/Rome"), i18n.language, "long");
  return (
    <PageFrame title={marina.name} marina={undefined} intro={t("home.today", { date: today })}>
      <Stack gap="xs">
        <Title order={2} size="h5" c="gray.8">
          {t("home.areas")}
        </Title>
        <SimpleGrid cols={{ base: 1, xs: 2, md: 3, lg: 4 }} spacing="sm">
          {areas.map((a) => (
            <Card
              key={a.id}
              component={Link}
              to={`/$marina/${a.id}` as never}
              params={{ marina: marina.slug } as never}
              withBorder
              padding="md"
              radius="md"
              className="vorlo-area-card"
            >
              <Stack gap={4}>
                <Text fw={600} size="sm" style={{ display: "flex", alignItems: "center", gap: 8 }}>
                  <a.icon size={18} stroke={1.6} />
                  {t(`areas.${a.id}.title`)}
                </Text>
                <Text size="xs" c="gray.7" lineClamp={2}>
                  {t(`areas.${a.id}.intro`)}
                </Text>
              </Stack>
            </Card>
          ))}
        </SimpleGrid>
      </Stack>
    </PageFrame>
  );
}
